#pragma once
// The mark of terminals whose data are gathered elsewhere and may be older than the poll that
// takes them: other instances over TCP or MQTT, pushed JSON (radio-modem clients are known by
// their own interface). A device read through one warns when its data are older than one poll
// period.
namespace km {

class IGatheredDataTerminal {
 public:
  virtual ~IGatheredDataTerminal() = default;
};

}  // namespace km
