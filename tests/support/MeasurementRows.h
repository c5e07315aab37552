#pragma once
// Many stored rows at once, for the tests and benchmarks of charts and tables over dense lines.
#include "base/SQLiteConnectionUnit.h"
#include "base/StringUtils.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/StatisticDataUnit.h"
#include "tests/support/MeasurementDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km::test {

// aRows rows of real-time polls a second apart from aStart (Unix ms) in one transaction, each
// parameter of the device with the field aField (row, parameter) gives (MeasureFieldData).
template <class TField>
void WriteRowsASecondApart(TDevice& aDevice, int64_t aStart, int64_t aRows, TField aField) {
  const std::vector<TParameter*> parameters = aDevice.Parameters();
  TSQLiteConnection& connection = *aDevice.FDConnection();
  TSQLiteTransaction transaction(connection);
  std::unique_ptr<TSQLiteStatement> insert;
  for (int64_t i = 0; i < aRows; ++i) {
    TFieldDataArray fields;
    for (TParameter* parameter : parameters) fields.push_back(aField(i, *parameter));
    TSQLStatement row = DownloadInsertSQL(aStart + i * 1000, fields, {}, TDevice::TDataSource::dsRealTime);
    if (!insert) insert = std::make_unique<TSQLiteStatement>(connection, row.SQL);
    insert->BindAll(row.Values);
    insert->Execute();
  }
  transaction.Commit();
}

// aRows rows a second apart from aStart (Unix ms) in one statement, inserted when polled, from
// aDataSource, with the device's first parameters set to aValues: SQL expressions of the row
// number n, one a parameter in their order.
inline void StoreRows(TDevice& aDevice, int64_t aStart, int64_t aRows, const std::string& aDataSource,
                      const std::vector<std::string>& aValues) {
  std::string columns, values;
  for (size_t i = 0; i < aValues.size(); ++i) {
    columns += ", [" + aDevice.Parameters()[i]->MeasureFieldName() + "]";
    values += ", " + aValues[i];
  }
  aDevice.FDConnection()->ExecSQL(
      Format("WITH RECURSIVE i(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM i WHERE n < %lld) "
             "INSERT INTO STATISTIC (InsertDateTime, DataDateTime, DataSource%s) "
             "SELECT %lld + n * 1000, %lld + n * 1000, %s%s FROM i",
             static_cast<long long>(aRows - 1), columns.c_str(), static_cast<long long>(aStart),
             static_cast<long long>(aStart), aDataSource.c_str(), values.c_str()));
}

// Real-time rows (StoreRows) with the device's first parameter set to aValue; the device's
// connection is closed again.
inline void StoreRowsOfTheFirstParameter(TDevice& aDevice, int64_t aStart, int64_t aRows, const std::string& aValue) {
  StoreRows(aDevice, aStart, aRows, "1", {aValue});
  aDevice.FDConnection()->Close();
}

// A device "Склад" in the device list, of one channel whose temperature ("t") reads
// aTemperature (row) and whose counter ("n") the row number modulo 500, with aRows rows a second
// apart from aStart.
inline TDeviceRef AddDenseDevice(int64_t aStart, int64_t aRows, const std::function<double(int64_t)>& aTemperature) {
  TDeviceRef device = MakeDeviceRef(MakeTestDevice(1, "Склад", "78"));
  device->InitializeDatabase();
  Devices().Add(device);
  WriteRowsASecondApart(*device, aStart, aRows, [&](int64_t aRow, TParameter& aParameter) {
    return dynamic_cast<IDoubleParameter*>(&aParameter) ? MeasureFieldData(aParameter, aTemperature(aRow))
                                                        : MeasureFieldData(aParameter, aRow % 500);
  });
  return device;
}

}  // namespace km::test
