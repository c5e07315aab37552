#pragma once
// The desktop's icons of the program-wide image lists: the same PNG bytes the service and the
// exports read, as Qt pictures. Main thread only.
#include <QIcon>
#include <QPixmap>

namespace km {

class TImageList;

// An empty picture for an index outside the list.
QPixmap ImageListPixmap(const TImageList& aList, int aIndex);
QIcon ImageListIcon(const TImageList& aList, int aIndex);
QIcon CommonImage(int aIndex);
QIcon DeviceMenuImage(int aIndex);
QIcon ChartStatisticImage(int aIndex);
QIcon StatisticTableImage(int aIndex);
QIcon AttachableFramePopupMenuImage(int aIndex);
QIcon MonitoringImage(int aIndex);

}  // namespace km
