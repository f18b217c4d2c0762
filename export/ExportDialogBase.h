#pragma once

#include "EncoderChoice.h"
#include "ExportRun.h"
#include "Forms.h"

#include <QWidget>

#include <cstdint>
#include <optional>

class QComboBox;
class QGroupBox;
class QRadioButton;

namespace wavelot {

/// What the WAV and MP3 dialogs share: the "Sample Rate Settings: " group (frequencies,
/// channels, bits per sample), the "Output format" list with its format rule, the positions
/// chosen in the encoder chooser, and the run of the track export loop from a window.
class ExportDialogBase : public QWidget, public UnloadHandling {
    Q_OBJECT
public:
    ExportDialogBase();

    /// The format rule, run whenever the selected output format changes (and when "ACM codec"
    /// is chosen again): enables and shows the options the format can use; "ACM codec" opens
    /// the encoder chooser as a modal dialog.
    void ComboFormats_Click();

    int selectedFrequency() const;
    int selectedChannels() const;
    int selectedBits() const;
    int selectedFormatCode() const;
    /// 44100 Hz, stereo, 16 bits.
    bool cdFormatSelected() const;
    /// The dialog's choices of format, rate, channels, bits and ACM codec, as a run sets them.
    EncoderChoice encoderChoice() const;

    // Positions of the codec and its format in the encoder chooser's lists.
    int16_t m_ACMCodec = 0;
    int16_t m_ACMCodecFormat = 0;

    QGroupBox* SampleRateGroup; // "Sample Rate Settings: "
    QGroupBox* FrequencyGroup;  // "Frequencies: "
    QGroupBox* ChannelGroup;    // "Channels: "
    QGroupBox* BitsGroup;       // "Bits per sample: "
    QRadioButton* Option48000;
    QRadioButton* Option44100;
    QRadioButton* Option22050;
    QRadioButton* Option11025;
    QRadioButton* OptionStereo;
    QRadioButton* OptionMono;
    QRadioButton* Option8bits;
    QRadioButton* Option16bits;
    QRadioButton* Option32Bits;
    QGroupBox* FormatGroup; // "Output format"
    QComboBox* ComboFormats;

protected:
    /// Fills the format list and selects `position`, which runs the format rule.
    void fillFormats(int position);
    /// Runs the track export loop on the editor window's engine, reporting refused rows as the
    /// engine's failures are reported. Empty when the program ended during the run: the caller
    /// must then return at once, touching nothing.
    std::optional<ExportRunResult> runCheckedTracks(const QString& extension, ExportShape shape,
                                                    bool mp3Run);

private:
    bool m_ruleJustRan = false;
};

/// The message of a failed track file.
QString exportFailedText(int error);

} // namespace wavelot
