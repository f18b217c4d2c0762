#include "TagEditor.h"

#include "ErrorCodes.h"

namespace wavelot {

int TagEditor::Init() {
    return ErrNotSupportedYet;
}
int TagEditor::SetTextFrame(const QString&, const QString&) {
    return ErrNotSupportedYet;
}
int TagEditor::SetPicture(const QString&, const QString&, int) {
    return ErrNotSupportedYet;
}
int TagEditor::Write(int, int) {
    return ErrNotSupportedYet;
}

} // namespace wavelot
