#include "TagEditor.h"

#include "ErrorCodes.h"

namespace wavelot {

void TagEditor::setFilePath(const QString& path) {
    m_path = path;
    m_started = false;
    m_frames.clear();
    m_picturePath.clear();
}

// The writer comes with the MP3 export.
int TagEditor::InitTags() {
    return ErrNotSupportedYet;
}
int TagEditor::SetTextFrame(const QString&, const QString&) {
    return ErrNotSupportedYet;
}
int TagEditor::AddPicture(const QString&, const QString&, int) {
    return ErrNotSupportedYet;
}
int TagEditor::WriteTags(int, int) {
    return ErrNotSupportedYet;
}

} // namespace wavelot
