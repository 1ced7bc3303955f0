#pragma once

#include <QString>
#include <QStringList>

namespace melvaro {

// The recent-file list the program keeps in its settings (never shown in the
// menu): newest first, at most `size` entries, no duplicates.
class CRecentFileList {
public:
    explicit CRecentFileList(int size = 4) : size_(size) {}

    void Add(const QString& path);
    QStringList Files() const;

private:
    int size_;
};

} // namespace melvaro
