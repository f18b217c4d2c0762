#include "EditorStatus.h"

namespace wavelot {

bool applyProgressEvent(EditorStatus& status, ProgressEvent event, int percent) {
    const QString p = QString::number(percent);
    switch (event) {
    case ProgressEvent::LoadingStarted:
        status.text = QStringLiteral("Status: Loading... 0%");
        status.percentage = 0;
        status.barShown = true;
        return true;
    case ProgressEvent::LoadingPercent:
        if (status.percentage == float(percent))
            return false;
        status.text = QStringLiteral("Status: Loading... ") + p + QLatin1Char('%');
        status.percentage = float(percent);
        status.barShown = true;
        return true;
    // The bar always shows the percentage the text shows, so that the two never disagree.
    case ProgressEvent::WaveAnalysisStarted:
        status.text = QStringLiteral("Status: Analyzing waveform...");
        status.percentage = 0;
        return true;
    case ProgressEvent::WaveAnalysisPercent:
        status.text = QStringLiteral("Status: Analyzing waveform... ") + p + QLatin1Char('%');
        status.percentage = float(percent);
        return true;
    case ProgressEvent::WaveAnalysisDone:
        status.text = EditorStatus::Idle;
        status.barShown = false;
        return false;
    case ProgressEvent::ExportStarted:
        status.text = QStringLiteral("Status: Exporting... 0%");
        status.percentage = 0;
        status.barShown = true;
        return true;
    case ProgressEvent::ExportPercent:
        status.text = QStringLiteral("Status: Exporting... ") + p + QLatin1Char('%');
        status.percentage = float(percent);
        status.barShown = true;
        return true;
    }
    return false;
}

} // namespace wavelot
