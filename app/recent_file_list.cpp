/*
 * Keeps the recent-file list in QSettings under the keys "Recent File List/File1" onwards. Add
 * reads the current list through Files, moves the absolute path to the front and rewrites every
 * slot, so both rely on the same Key numbering.
 */
#include "app/recent_file_list.h"

#include <QFileInfo>
#include <QSettings>

namespace melvaro {
namespace {
const QString kSection = QStringLiteral("Recent File List");
QString Key(int i) {
    return QStringLiteral("%1/File%2").arg(kSection).arg(i + 1);
}
} // namespace

QStringList CRecentFileList::Files() const {
    QSettings settings;
    QStringList files;
    for (int i = 0; i < size_; ++i) {
        const QString file = settings.value(Key(i)).toString();
        if (!file.isEmpty()) {
            files << file;
        }
    }
    return files;
}

void CRecentFileList::Add(const QString& path) {
    const QString full = QFileInfo(path).absoluteFilePath();
    QStringList files = Files();
    // Dropping an earlier copy before prepending keeps entries unique. For example, with size 4,
    // adding the third file again moves it to the front and still leaves four entries.
    files.removeAll(full);
    files.prepend(full);
    QSettings settings;
    for (int i = 0; i < size_; ++i) {
        if (i < files.size()) {
            settings.setValue(Key(i), files[i]);
        } else {
            // Slots beyond the list are removed, so a shorter list leaves no stale entries behind.
            settings.remove(Key(i));
        }
    }
}

} // namespace melvaro
