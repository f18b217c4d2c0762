#pragma once

#include "EncoderChoice.h"
#include "ExportRun.h"
#include "Forms.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace wavelot {

/// Makes a tag for one track: the bytes that open its file, or a failure of that track.
using TrackTagMaker = std::function<RowOutcome(const PlannedTrack& track, QByteArray& tag)>;
/// Makes the tags of one track of a format other than MP3 that holds them.
using TrackTagsMaker = std::function<RowOutcome(const PlannedTrack& track, TrackTags& tags)>;
/// How the tracks of a run are tagged.
struct RunTagging {
    TrackTagMaker makeTag;   ///< MP3: the tag's bytes; empty for none
    TrackTagsMaker makeTags; ///< other formats; empty for none
    int firstTrack = 1;      ///< the number of the run's first file
    /// Measure every track's loudness before anything is written; the figures go on each
    /// PlannedTrack for the makers.
    bool replayGain = false;
};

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
    /// What both dialogs offer about the run as a whole: the first track's number, the
    /// ReplayGain tags and the cue sheet of the saved files (the play list is always written).
    QGroupBox* RunGroup;
    QSpinBox* SpinFirstTrack;   // "First track:", 1 to 999
    QCheckBox* CheckReplayGain; // "Write ReplayGain tags"
    QCheckBox* CheckCueOfFiles; // "Write a cue sheet of the saved files"

    /// The text the progress pop-up shows while the loudness is measured.
    static QString measuringText(int percent);

protected:
    /// The tag fields both dialogs show, laid out in `group`'s grid: artist, album, year and
    /// genre with their lengths, and the picture with its "Add..." and "Remove..." buttons.
    struct TagFieldControls {
        QLineEdit* artist;
        QLineEdit* album;
        QLineEdit* year;
        QLineEdit* genre;
        QPushButton* add;
        QPushButton* remove;
        QLabel* picture;
        QGridLayout* grid;
    };
    static TagFieldControls makeTagFieldControls(QGroupBox& group);
    /// The picture chooser's list of kinds.
    static QString pictureChooserFilter();

    /// Fills the format list and selects `position`, which runs the format rule.
    void fillFormats(int position);
    /// FLAC's bits for the recording that is loaded: 24 for a source of more than 16 bits,
    /// else 16.
    void chooseFlacBitsForSource();
    /// The same when FLAC is chosen and another recording is loaded than the one the bits
    /// were chosen for.
    void refreshFlacBitsForSource();

    /// Runs the track export loop on the editor window's engine over the rows as they are
    /// now. Names that are taken in the folder are asked about first (replace, keep, or cancel
    /// the run); while the run works the program's other commands are greyed and Escape or
    /// the pop-up's Cancel abandon the track being written at once. `tagging` gives each
    /// track's tags, numbered from its first track; with ReplayGain the tracks are measured
    /// first (the pop-up says so and its Cancel stops the run before anything is written).
    /// Empty when there is nothing more to do: the program ended during the run (the caller
    /// must then return at once, touching nothing), the user cancelled at the question, or the
    /// loudness could not be measured (said in a message).
    std::optional<ExportRunResult> runCheckedTracks(const QString& extension, ExportShape shape,
                                                    bool mp3Run, const RunTagging& tagging = {});
    /// The play list and, when asked, the cue sheet of the files a run saved, in `folder`:
    /// one warning when they cannot be written.
    void writeRunListsOf(const std::vector<SavedTrack>& tracks, const QString& folder,
                         const QString& album, const QString& performer);
    /// The run's files in row order, with their tags' titles.
    static std::vector<SavedTrack> savedTracksOf(const ExportRunResult& result);
    /// The one message that ends a run with tracks not saved, or cancelled (warning icon).
    static void reportRun(const ExportRunResult& result);

private:
    bool m_ruleJustRan = false;
    QString m_flacBitsChosenFor;
};

/// The message of a failed track file.
QString exportFailedText(int error);

} // namespace wavelot
