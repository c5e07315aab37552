#pragma once
// Every object that windows, servers and the journal find again by GUID.
#include "base/GUID.h"

namespace km {

class IGUIDAble {
 public:
  virtual ~IGUIDAble() = default;
  virtual TGUID GetGUID() const = 0;
};

}  // namespace km
