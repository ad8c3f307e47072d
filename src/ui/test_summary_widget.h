#pragma once

#include <QWidget>

class DatabaseManager;
class QTableWidget;

// A window that lists the dashboard's key figures beside plain counts of the data, so the
// dashboard's numbers can be checked against them. Its texts are fixed English texts.
class TestSummaryWidget : public QWidget {
    Q_OBJECT
  public:
    explicit TestSummaryWidget(DatabaseManager& db_manager, QWidget* parent = nullptr);

    // Runs every query first and refills the table only when all of them succeeded.
    void refresh_data();

    DatabaseManager& db_manager;
    QTableWidget* summary_table = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
};
