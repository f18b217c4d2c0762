// The editor window's playback: its play commands, the playback events it answers for the
// whole program (for itself or for the preview player, as PlayerActive decides), and the
// 100 ms timer that keeps the status in step with the position.
#include "frmMain.h"

#include "ActiveSoundEditor.h"
#include "EditorRules.h"
#include "TrackTable.h"
#include "WaveformView.h"
#include "WavelotApp.h"
#include "frmPlayer.h"
#include "frmTrackListing.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace wavelot {

namespace {
const QString Playing = QStringLiteral("Status: Playing...");
const QString PausedAt = QStringLiteral("Status: Paused at ");
const QString PlaybackPausedText = QStringLiteral("Status: Playback paused");
// Button5_Click compares the button's text with this caption to choose between pausing and
// resuming, so the caption acts as state: setting the text elsewhere changes what the next click
// does.
const QString PauseCaption = QStringLiteral("Pause");
const QString ContinueCaption = QStringLiteral("Cont...");

bool playerActive() {
    return sharedState().PlayerActive == FlagSet;
}
/// The preview player when it is open; it is not created just to be written to.
frmPlayer* openPlayer() {
    return forms().find<frmPlayer>();
}
} // namespace

void frmMain::setUpPlayback() {
    // Started by ActiveSoundEditor1_PlaybackStarted and stopped by the done and stopped events,
    // but not by a pause, so it goes on ticking while the sound is paused.
    PlaybackTimer = new QTimer(this);
    PlaybackTimer->setInterval(100);
    connect(PlaybackTimer, &QTimer::timeout, this, &frmMain::PlaybackTimer_Timer);

    ActiveSoundEditor& e = *m_engine;
    connect(&e, &ActiveSoundEditor::PlaybackStarted, this,
            &frmMain::ActiveSoundEditor1_PlaybackStarted);
    connect(&e, &ActiveSoundEditor::PlaybackPaused, this,
            &frmMain::ActiveSoundEditor1_PlaybackPaused);
    connect(&e, &ActiveSoundEditor::PlaybackDone, this, &frmMain::ActiveSoundEditor1_PlaybackDone);
    connect(&e, &ActiveSoundEditor::PlaybackStopped, this,
            &frmMain::ActiveSoundEditor1_PlaybackStopped);
    WaveformView& view = e.waveformView();
    // A negative position is not taken over, so the last place reached stays as the starting point
    // of "Play Tracks".
    connect(&view, &WaveformView::playbackMoved, this, [this, &view] {
        if (view.playbackMs() >= 0)
            m_playTracksFromMs = view.playbackMs();
        followPlayback();
    });
    connect(&view, &WaveformView::cursorChanged, this, [this, &view] {
        if (view.cursorMs() >= 0)
            m_playTracksFromMs = view.cursorMs();
    });
    // A place remembered in the previous sound means nothing in the next one, so "Play Tracks"
    // begins at 0 again.
    connect(&view, &WaveformView::soundChanged, this, [this] { m_playTracksFromMs = 0; });

    // Window-wide keys, ahead of whichever button has the focus (Space would press it).
    auto key = [this](const QKeySequence& sequence, void (frmMain::*handler)()) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, handler);
    };
    key(QKeySequence(Qt::Key_Space), &frmMain::togglePlayback);
    key(QKeySequence(Qt::CTRL | Qt::Key_Z), &frmMain::undoLines);
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &frmMain::redoLines);
    key(QKeySequence(Qt::Key_F1), &frmMain::Button4_Click);
}

void frmMain::Button2_Click() {
    m_engine->StartPlayback();
}

void frmMain::Button12_Click() {
    SharedState& s = sharedState();
    WaveformView& view = m_engine->waveformView();
    std::optional<TrackRange> fromCursor;
    // The list is rebuilt only while the flag is clear, as it is after "Stop", after the end of
    // playback and after a line is added or taken back. While it is set, a further press keeps the
    // list and moves on from the current playback position.
    if (s.PlayTrackListReady == FlagClear) {
        // Where the user stands, how far zoomed in and what is selected survive the commit:
        // the play starts from the track under the cursor (where playback stopped, or where
        // the user clicked since).
        const int cursor = m_playTracksFromMs;
        const double viewStart = view.viewStartMs();
        const double viewEnd = view.viewEndMs();
        bool selected = false;
        int selectionBegin = 0, selectionEnd = 0;
        view.GetSelection(selected, selectionBegin, selectionEnd);
        PlayTrackList.clear();
        // The table must show the lines as they stand now.
        commitLines();
        view.setVisibleRange(viewStart, viewEnd);
        view.SetSelection(selected, selectionBegin, selectionEnd);
        // Rows count from 1, and n rows give n + 1 entries: three tracks starting at 0, 60000 and
        // 150000, the last ending at 200000, give 0, 60000, 150000, 200000. An empty table leaves
        // the list empty.
        const TrackTable& table = forms().frmTrackListing().trackTable();
        for (int r = 1; r <= table.count(); ++r)
            PlayTrackList << QString::number(table.row(r).number(TrackRow::StartMs));
        if (table.count() > 0)
            PlayTrackList << table.row(table.count()).text[TrackRow::EndMs];
        s.PlayTrackListReady = FlagSet;
        fromCursor = trackRangeAt(PlayTrackList, cursor);
    }
    // fromCursor is set only when the list was just rebuilt. The range is worked out before
    // StopPlayback because nextTrackRange needs the position playback has reached.
    const TrackRange range =
        fromCursor ? *fromCursor : nextTrackRange(PlayTrackList, m_engine->PlaybackPositionMs());
    m_engine->StopPlayback();
    m_engine->PlayRange(range.start, range.end);
}

void frmMain::followPlayback() {
    if (!Check3->isChecked())
        return;
    WaveformView& view = m_engine->waveformView();
    // No page comes back when the view need not turn, and the visible range is then left alone.
    if (const auto page = followingPage(view.viewStartMs(), view.viewEndMs(), view.durationMs(),
                                        view.playbackMs()))
        view.setVisibleRange(page->first, page->second);
}

void frmMain::Button1_Click() {
    bool exists = false;
    int begin = 0, end = 0;
    m_engine->waveformView().GetSelection(exists, begin, end);
    if (exists)
        m_engine->PlayRange(begin, end);
}

void frmMain::Button5_Click() {
    if (Button5->text() == PauseCaption) {
        m_engine->PausePlayback();
        Button5->setText(ContinueCaption);
    } else {
        m_engine->ResumePlayback();
        Button5->setText(PauseCaption);
    }
}

void frmMain::Button3_Click() {
    m_engine->StopPlayback();
    // The next "Play Tracks" then commits the lines again and starts from the remembered place
    // instead of stepping to the next track.
    sharedState().PlayTrackListReady = FlagClear;
}

void frmMain::togglePlayback() {
    // Goes by the engine's own state: 0 starts from "Play", 1 pauses, and any other value resumes.
    switch (m_engine->PlaybackState()) {
    case 0:
        Button2_Click();
        break;
    case 1:
        m_engine->PausePlayback();
        break;
    default:
        m_engine->ResumePlayback();
        break;
    }
}

void frmMain::ActiveSoundEditor1_PlaybackStarted() {
    const QString text = Playing + m_engine->PositionText(m_engine->PlaybackPositionMs(), 0, 1);
    // Only one of the two windows is told: with the player active, the editor's status and
    // m_editorPaused stay as they were.
    if (playerActive()) {
        if (frmPlayer* player = openPlayer()) {
            player->LabelStatus->setText(text);
            player->Button2->setText(frmPlayer::PlayingCaption);
        }
    } else {
        m_status.text = text;
        m_status.percentage = 0;
        m_editorPaused = false;
        showStatus();
    }
    // Needed for the player as well as the editor, since one timer refreshes both.
    PlaybackTimer->start();
}

void frmMain::ActiveSoundEditor1_PlaybackPaused() {
    if (playerActive()) {
        if (frmPlayer* player = openPlayer()) {
            player->LabelStatus->setText(PlaybackPausedText);
            player->Button2->setText(frmPlayer::PausedCaption);
        }
    } else {
        m_status.text = PlaybackPausedText;
        // The next timer tick reads this flag and replaces the plain text with "Paused at" and the
        // position.
        m_editorPaused = true;
        showStatus();
    }
}

void frmMain::ActiveSoundEditor1_PlaybackDone() {
    PlaybackTimer->stop();
    m_status.text = EditorStatus::Idle;
    m_editorPaused = false;
    // Both windows are reset here whatever PlayerActive says; a player that was never created is
    // skipped.
    if (frmPlayer* player = openPlayer()) {
        player->LabelStatus->setText(EditorStatus::Idle);
        player->Button2->setText(frmPlayer::PlayingCaption);
    }
    m_status.barShown = false;
    sharedState().PlayTrackListReady = FlagClear;
    showStatus();
}

// Leaves PlayTrackListReady alone, unlike the done event: Button12_Click stops one track before
// playing the next and still needs its list at the following press. Button3_Click clears the flag
// itself.
void frmMain::ActiveSoundEditor1_PlaybackStopped() {
    PlaybackTimer->stop();
    m_status.text = EditorStatus::Idle;
    m_editorPaused = false;
    m_status.barShown = false;
    showStatus();
}

void frmMain::PlaybackTimer_Timer() {
    const int p = m_engine->PlaybackPositionMs();
    bool exists = false;
    int begin = 0, end = 0;
    m_engine->waveformView().GetSelection(exists, begin, end);
    // With a selection, progress is measured against its end, not its length: for 2000 to 4000 ms,
    // full is 4000.
    const int full = exists ? end : m_engine->DurationMs();
    const std::optional<int> percent = playbackPercentage(p, full);
    // Without a percentage the whole tick is dropped, and both windows keep their last text.
    if (!percent)
        return;
    const QString position = m_engine->PositionText(p, 0, 1);
    m_status.percentage = float(*percent);
    m_status.barShown = true;
    m_status.text = (m_editorPaused ? PausedAt : Playing) + position;
    showStatus();
    if (frmPlayer* player = openPlayer(); player && player->isVisible()) {
        // The player's pause state is read from its button caption, which the started and paused
        // events set; m_editorPaused is not set by a pause while the player is active.
        const bool paused = player->Button2->text() == frmPlayer::PausedCaption;
        player->LabelStatus->setText((paused ? PausedAt : Playing) + position);
    }
}

} // namespace wavelot
