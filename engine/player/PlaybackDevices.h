#pragma once

#include "AudioOutput.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace wavelot {

/// One playback device of the desktop's sound server, by its stable id.
struct PlaybackDeviceInfo {
    QByteArray id;
    QString name;
    bool isDefault = false;
};

/// The sound server's playback devices as they are now (empty without a sound server).
std::vector<PlaybackDeviceInfo> playbackDevices();

/// An output on the device with `id` (the default device for an empty id or one that is no
/// longer there); null without any device.
std::unique_ptr<AudioOutput> makeDeviceOutput(const QByteArray& id);

} // namespace wavelot
