#pragma once

#include "EncoderChoice.h"
#include "ExportRun.h"
#include "Forms.h"

#include <QWidget>

#include <cstdint>
#include <functional>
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
    /// Makes a tag for one track: the bytes that open its file, or a failure of that track.
    using TrackTagMaker = std::function<RowOutcome(const PlannedTrack& track, QByteArray& tag)>;

    /// Runs the track export loop on the editor window's engine over the rows as they are
    /// now. Names that are taken in the folder are asked about first (replace, keep, or cancel
    /// the run); while the run works the program's other commands are greyed and Escape or
    /// the pop-up's Cancel abandon the track being written at once. `makeTag` (may be empty)
    /// gives each track's tag. Empty when there is nothing more to do: the program ended
    /// during the run (the caller must then return at once, touching nothing) or the user
    /// cancelled at the question.
    std::optional<ExportRunResult> runCheckedTracks(const QString& extension, ExportShape shape,
                                                    bool mp3Run, const TrackTagMaker& makeTag = {});
    /// The one message that ends a run with tracks not saved, or cancelled (warning icon).
    static void reportRun(const ExportRunResult& result);

private:
    bool m_ruleJustRan = false;
};

/// The message of a failed track file.
QString exportFailedText(int error);

} // namespace wavelot
