#pragma once

#include "QtPrinters.h"
#include "ScriptedShell.h"
#include "WavelotApp.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace wavelot::testing {

/// A running program per test: a fresh settings folder, a scripted shell, and the main
/// window started as at program start. Ending the program is recorded, not carried out.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(configDir.isValid());
        qputenv("XDG_CONFIG_HOME", configDir.path().toUtf8());
    }
    void TearDown() override {
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    /// Starts the program (the main window's start-up runs).
    void start() {
        app = std::make_unique<WavelotApp>();
        app->windows().setQuitHandler([this] { ++quitCount; });
        app->start();
    }
    QString settingsFile() const {
        return configDir.path() + QStringLiteral("/Brindle/Wavelot/Config.reg");
    }
    SharedState& state() { return app->state(); }

    QTemporaryDir configDir;
    QTemporaryDir work;
    ScopedScriptedShell scripted;
    ScriptedShell& sh = scripted.shell;
    std::unique_ptr<WavelotApp> app;
    int quitCount = 0;
};

} // namespace wavelot::testing
