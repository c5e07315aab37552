#pragma once
// The devices-on-air dialog of a data source (the radio modem): the wireless instruments it hears
// now with their latest readings, read once on opening and again on Update, and Add, which makes
// a device of this program for the chosen one in the window that holds the modem.
#include "dialogs/DataSourceClientsModelUnit.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QSplitter;
class QTableWidget;

namespace km {

class IDataSource;

class TDataSourceClientsForm : public QDialog {
 public:
  // aDataSource must stay while the dialog lives; it must be an IDataSource.
  explicit TDataSourceClientsForm(TDevice& aDataSource, QWidget* aParent = nullptr);

  // Reads the clients on air again and fills the grid.
  void Refresh();
  void AddOneButtonClick();
  // Add only for a selected row whose address has no device yet; such addresses highlighted.
  void UpdateState();
  const std::vector<TClientDataRef>& DevicesOnAir() const { return FDevicesOnAir.Records; }

  QSplitter* Splitter;
  QTableWidget* StringGrid;
  QWidget* ControlLayout;
  QPushButton* RefreshButton;
  QPushButton* AddOneButton;
  QLabel* RefreshResultLabel;
  QPushButton* OKButton;

 protected:
  void changeEvent(QEvent* aEvent) override;

 private:
  void RetranslateUi();

  TDevice& FDevice;
  IDataSource& FDataSource;
  TDevicesOnAir FDevicesOnAir;
};

// The dialog for the device, modal; its first refresh runs as soon as it is shown.
void ShowDataSourceClients(TDevice& aDataSource);

}  // namespace km
