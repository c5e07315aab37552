#pragma once
// The stored rows of several parameters, which may belong to several devices, for one period:
// one query per device database, read whole when made. The statistics windows and the history
// servers hold it through IStatisticQuery; it lives as long as the last of them.
#include "model/StatisticDataUnit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace km {

class TDevice;
class TParameter;

// The rows of one device's database, tagged with the device.
class TStatisticDeviceQuery {
 public:
  TStatisticDeviceQuery(const TDevice* aDevice, TStatisticTable aTable) : FDevice(aDevice), FTable(std::move(aTable)) {}

  // The device the rows come from; only compared, never followed.
  const TDevice* Device() const { return FDevice; }
  const TStatisticTable& Table() const { return FTable; }
  // The client-side order as "column:code" (empty until OrderBy).
  const std::string& IndexFieldNames() const { return FIndexFieldNames; }
  // Orders the rows by one column: the code "A" (or empty) ascending, "D" descending, either
  // followed by "N" to compare texts without regard to ASCII case. Rows that compare equal keep
  // their order. Raises std::invalid_argument for an unknown column or code.
  void SetIndexFieldNames(const std::string& aColumnName, const std::string& aOrder);

 private:
  const TDevice* FDevice;
  TStatisticTable FTable;
  std::string FIndexFieldNames;
};

class IStatisticQuery {
 public:
  virtual ~IStatisticQuery() = default;
  // Orders the rows of every device's query by aColumnName (see SetIndexFieldNames).
  virtual void OrderBy(const std::string& aColumnName, const std::string& aOrder) = 0;
  // The query of the device that owns aParameter; nullptr when no query is of that device.
  virtual TStatisticDeviceQuery* LocateParameter(const TParameter* aParameter) = 0;
  // One query per device, in the order the devices first appear among the parameters.
  virtual std::vector<TStatisticDeviceQuery*> GetQueries() = 0;
};

using IStatisticQueryRef = std::shared_ptr<IStatisticQuery>;

class TStatisticQuery : public IStatisticQuery {
 public:
  // Queries every distinct device owning one of aParameters (nullptr entries are skipped) for
  // the rows with a measurement time in [aStartDataDateTime, aEndDataDateTime] (Unix ms), with
  // the columns the flags select of all the parameters. Raises what a device's query raises.
  TStatisticQuery(const std::vector<TParameter*>& aParameters, int64_t aStartDataDateTime, int64_t aEndDataDateTime,
                  bool aInsertDateTime, bool aDatasource, bool aMeasures, bool aComments);

  void OrderBy(const std::string& aColumnName, const std::string& aOrder) override;
  TStatisticDeviceQuery* LocateParameter(const TParameter* aParameter) override;
  std::vector<TStatisticDeviceQuery*> GetQueries() override;

  const std::vector<TParameter*>& Parameters() const { return FParameters; }
  int64_t StartDataDateTime() const { return FStartDataDateTime; }
  int64_t EndDataDateTime() const { return FEndDataDateTime; }

 private:
  std::vector<std::unique_ptr<TStatisticDeviceQuery>> FQueries;
  std::vector<TParameter*> FParameters;
  int64_t FStartDataDateTime;
  int64_t FEndDataDateTime;
  bool FInsertDateTime;
  bool FDatasource;
  bool FMeasures;
  bool FComments;
};

}  // namespace km
