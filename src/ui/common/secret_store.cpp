/*
 * Reads, writes and removes secrets in the desktop's keychain, behind a store that can be swapped.
 * An operation builds a QtKeychain job on its stack and passes it to finish, which waits in a
 * nested event loop, so callers see a plain blocking call. Reading and writing then turn the job's
 * error into an empty result or false. The free functions reach the store through one shared
 * pointer.
 */
#include "ui/common/secret_store.h"

#include <qt6keychain/keychain.h>
#include <QEventLoop>
#include <QLoggingCategory>

#include "platform/logging.h"

namespace kel::ui {
namespace {
Q_LOGGING_CATEGORY(lcSecrets, "ui.secret_store")

const QString kService = QStringLiteral("kelwick");

// Runs a keychain job to its end; the job reports on the event loop, which turns here for
// the short while a desktop's store takes to answer.
void finish(QKeychain::Job& job) {
    // The callers keep the job on their stack and read its error and text after this returns, so
    // it must not delete itself when it is done.
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // User input is held back until the loop ends, so a click cannot start another action in the
    // middle of a keychain call.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

class DesktopKeychain : public SecretStore {
  public:
    std::optional<QString> read(const QString& name) override {
        QKeychain::ReadPasswordJob job(kService);
        job.setKey(name);
        finish(job);
        if (job.error() != QKeychain::NoError) {
            return std::nullopt;
        }
        return job.textData();
    }
    bool write(const QString& name, const QString& secret, QString* error) override {
        QKeychain::WritePasswordJob job(kService);
        job.setKey(name);
        job.setTextData(secret);
        finish(job);
        if (job.error() != QKeychain::NoError) {
            if (error != nullptr) {
                *error = job.errorString();
            }
            return false;
        }
        return true;
    }
    void remove(const QString& name) override {
        QKeychain::DeletePasswordJob job(kService);
        job.setKey(name);
        finish(job);
    }
};

// The store is built on first use. Replacing it destroys the old one, so a reference from
// secret_store() must not be kept across use_secret_store().
std::unique_ptr<SecretStore>& current() {
    static std::unique_ptr<SecretStore> store = std::make_unique<DesktopKeychain>();
    return store;
}

}  // namespace

SecretStore& secret_store() {
    return *current();
}

void use_secret_store(std::unique_ptr<SecretStore> store) {
    current() = store ? std::move(store) : std::make_unique<DesktopKeychain>();
}

bool keep_password(const QString& name, const QString& password) {
    QString why;
    if (secret_store().write(name, password, &why)) {
        kel::log::info(lcSecrets, QStringLiteral("The server password is remembered in the "
                                                 "desktop's secret store"));
        return true;
    }
    // simplified() folds line breaks in the store's message into spaces, which keeps the warning
    // on one line.
    kel::log::warning(lcSecrets, QStringLiteral("The server password cannot be remembered (%1); "
                                                "it is asked again at the next start")
                                     .arg(why.simplified()));
    return false;
}

QString password_name(const std::string& book_key) {
    return QStringLiteral("server book ") + QString::fromStdString(book_key);
}

}  // namespace kel::ui
