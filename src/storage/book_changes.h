#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// What other desks change in a shared order book, as the book announces it once their changes
// are committed. The window refreshes what it shows from these; a book used by one desk alone
// (the file book) announces nothing.
namespace kel::storage {

class Book;

class BookChanges : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  public slots:
    // The server answers again: a dropped connection that hears the changes is made now.
    virtual void reconnect_now() {}

  signals:
    // Rows of `table` ("orders", "order_items", "order_status_history", "customers",
    // "settings") changed: those of `keys` (an order's key for its lines and history, a
    // setting's name), or any number of them when `keys` is empty.
    void changed(const QString& table, const QStringList& keys);
    // The announcements could not be heard for a while (the connection that hears them dropped
    // and is back): anything may have changed meanwhile.
    void missed();
};

// Starts hearing the changes other desks commit to `book`, with `parent` as the owner of what
// it returns; nullptr for a book that announces none.
BookChanges* listen_for_changes(Book& book, QObject* parent);

}  // namespace kel::storage
