#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The widget tests never need a screen; the offscreen platform also serves test discovery.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
