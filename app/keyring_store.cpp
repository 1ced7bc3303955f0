#include "app/keyring_store.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace melvaro {
namespace {

// A Secret Service that does not answer within this long counts as missing
// (a session bus without one may leave the request hanging).
constexpr int kKeyringWaitMs = 5000;

// Runs a keychain job to its end (its own short event loop: the call is
// made from a command, the window stays drawn meanwhile).
bool RunToEnd(QKeychain::Job& job) {
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(kKeyringWaitMs, &loop, &QEventLoop::quit);
    job.start();
    if (!finished) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return finished;
}

bool KeyringMissing(const QKeychain::Job& job, bool finished) {
    return !finished || job.error() == QKeychain::NoBackendAvailable ||
           job.error() == QKeychain::NotImplemented || job.error() == QKeychain::OtherError;
}

} // namespace

CKeyringStore::CKeyringStore(std::string filePath) : file_(std::move(filePath)) {}

std::optional<venue_link::Credentials> CKeyringStore::Find(const std::string& origin) {
    if (keyring_) {
        QKeychain::ReadPasswordJob job(QString::fromLatin1(kService));
        job.setAutoDelete(false);
        job.setKey(QString::fromStdString(origin));
        const bool finished = RunToEnd(job);
        if (finished && job.error() == QKeychain::NoError) {
            const QJsonObject entry = QJsonDocument::fromJson(job.textData().toUtf8()).object();
            return venue_link::Credentials{entry.value("token").toString().toStdString(),
                                           entry.value("fingerprint").toString().toStdString()};
        }
        if (KeyringMissing(job, finished)) {
            keyring_ = false;
        }
        // Not in the keyring: a token melvaro-ctl keeps in the file does as well.
    }
    return file_.Find(origin);
}

bool CKeyringStore::Save(const std::string& origin, const venue_link::Credentials& credentials,
                         std::string& error) {
    if (keyring_) {
        QKeychain::WritePasswordJob job(QString::fromLatin1(kService));
        job.setAutoDelete(false);
        job.setKey(QString::fromStdString(origin));
        QJsonObject entry;
        entry.insert("token", QString::fromStdString(credentials.token));
        entry.insert("fingerprint", QString::fromStdString(credentials.fingerprint));
        job.setTextData(QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
        const bool finished = RunToEnd(job);
        if (finished && job.error() == QKeychain::NoError) {
            return true;
        }
        if (!KeyringMissing(job, finished)) {
            error = job.errorString().toStdString();
            return false;
        }
        keyring_ = false;
    }
    return file_.Save(origin, credentials, error);
}

} // namespace melvaro
