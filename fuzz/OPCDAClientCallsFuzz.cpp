// Any sequence of a data-access client's calls with any texts, handles, types and directions:
// browse moves, listings with masks, item IDs, properties, items added, validated, retyped,
// read and removed, groups renamed and cloned. The server object must answer each with a code,
// never read outside what it was given, and keep its groups and items consistent.
#include "OPCServerFuzzSupport.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/OPCDoubleParameterUnit.h"
#include "model/OPCIntegerParameterUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "servers/OPCServerSettingsUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"
#include "servers/XMVOPCDA2GroupUnit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace km;

using fuzz::TBytes;
using fuzz::TFuzzDevice;

// Draws from this table take a byte modulo 5, so a change in its length means changing those
// moduli too. VT_EMPTY names no type, which in OPC asks for the item's own.
constexpr uint16_t kTypes[] = {VT_EMPTY, VT_R8, VT_I8, VT_R4, VT_BSTR};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  // Each input gets its own dispatcher, installed before the device and server exist. The local
  // pointer keeps it usable for the last ProcessPending, after the server is gone.
  auto dispatcher = std::make_shared<THeadlessDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  SetOPCServerSettings({.DA2Active = true, .SPActive = false});
  auto device = std::make_unique<TFuzzDevice>();
  device->SetName("Boiler");
  device->SetTechNumber("100");
  device->SetPollPeriod(5000);
  TChannel* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
  channel->SetName("Water");
  channel->AddParameter(std::make_unique<TOPCDoubleParameter>(channel))->InitializeParameter("t", "t", "");
  channel->AddParameter(std::make_unique<TOPCIntegerParameter>(channel))->InitializeParameter("n", "n", "");
  // Names, a mask and identifiers that random bytes would hardly spell. The first joins the name
  // and number set above, so it must change with them. The GUIDs are collected before the move
  // below, which leaves `device` null.
  std::vector<std::string> known = {"Boiler [100]",           "(0) Water", "(0) t ", "(1) n ", "*", "",
                                    device->GUID().ToString()};
  for (TParameter* parameter : device->Parameters()) known.push_back(parameter->GetGUID().ToString());
  known.push_back(channel->GUID().ToString());
  TDeviceRef shared = MakeDeviceRef(std::move(device));
  Devices().Add(shared);
  {
    // This block releases the client's server and groups before the device list is cleared.
    TBytes bytes(aData, aSize);
    auto server = TComPtr<IOPCServer>(static_cast<IOPCServer*>(new TXMVOPCCOMServer()));
    auto browse = server.As<IOPCBrowseServerAddressSpace>();
    auto properties = server.As<IOPCItemProperties>();
    std::vector<TComPtr<IOPCItemMgt>> groups;
    // Ends when the bytes run out or after 64 calls, so a long input cannot make a run slow.
    for (int calls = 0; bytes.More() && calls < 64; ++calls) {
      const uint8_t operation = bytes.Byte();
      // Drawn for every operation, even one that ignores it, so each call starts with the same
      // layout in the input.
      std::string text = bytes.Text(known);
      std::vector<HRESULT> errors;
      TComPtr<IEnumString> names;
      std::string answer;
      // Cases 0 to 5 call the server and 6 to 11 a group. For example, operation byte 20 gives 20
      // % 12 = 8, which retypes items.
      switch (operation % 12) {
        // OPC defines directions 1 to 3, so 0 and 4 test the refusal of unknown ones.
        case 0: browse->ChangeBrowsePosition(bytes.Byte() % 5, text); break;
        case 1:
          browse->BrowseOPCItemIDs(bytes.Byte() % 5, text, kTypes[bytes.Byte() % 5], bytes.Byte() % 4, names);
          break;
        case 2: browse->GetItemID(text, answer); break;
        case 3: {
          std::vector<uint32_t> ids;
          std::vector<std::string> descriptions;
          std::vector<uint16_t> types;
          // The second call asks for exactly the property numbers that the first one listed for
          // the same item.
          properties->QueryAvailableProperties(text, ids, descriptions, types);
          std::vector<TVariant> values;
          properties->GetItemProperties(text, ids, values, errors);
          break;
        }
        case 4: {
          uint32_t handle = 0, revised = 0;
          TComPtr<IOPCItemMgt> group;
          // The update rate runs from 0 to 25500 ms; a byte of 25 asks for 2500. Only S_OK keeps
          // the group for later calls, otherwise the local pointer drops it at the end of the
          // case.
          if (server->AddGroup(text, bytes.Byte() % 2, bytes.Byte() * 100u, 1, nullptr, nullptr, 0, handle, revised,
                               IOPCItemMgt::IID, reinterpret_cast<void**>(group.ReleaseAndGetAddressOf())) == S_OK)
            groups.push_back(group);
          break;
        }
        // The handle is a guess from 0 to 5, not one AddGroup returned. A removed group stays in
        // `groups`, so later operations may still call it.
        case 5: server->RemoveGroup(bytes.Byte() % 6, bytes.Byte() % 2); break;
        default: {
          // Without this exit the modulo below would divide by zero.
          if (groups.empty()) break;
          IOPCItemMgt& group = *groups[bytes.Byte() % groups.size()];
          TOPCItemDefinition definition;
          definition.ItemID = text;
          definition.RequestedDataType = kTypes[bytes.Byte() % 5];
          std::vector<TOPCItemResult> results;
          std::vector<TOPCItemState> states;
          const auto handles = bytes.Handles();
          switch (operation % 12) {
            // The same definition twice in one call tests duplicate items within a group.
            case 6: group.AddItems({definition, definition}, results, errors); break;
            case 7: group.ValidateItems({definition}, false, results, errors); break;
            case 8:
              // One type for each handle, since the two lists are matched by position.
              group.SetDatatypes(handles, std::vector<uint16_t>(handles.size(), definition.RequestedDataType), errors);
              break;
            case 9: TComPtr<IUnknown>(&group).As<IOPCSyncIO>()->Read(OPC_DS_CACHE, handles, states, errors); break;
            case 10: group.RemoveItems(handles, errors); break;
            // An odd byte renames the group, possibly to a name already taken, and an even one
            // clones it. The clone never joins `groups`; its reference ends with this case.
            default: {
              auto state = TComPtr<IUnknown>(&group).As<IOPCGroupStateMgt>();
              TComPtr<IUnknown> clone;
              if (bytes.Byte() % 2)
                state->SetName(text);
              else
                state->CloneGroup(text, IUnknown::IID, clone.ReleaseAndGetAddressOf());
              break;
            }
          }
          break;
        }
      }
    }
    // The client lets the server go before its groups.
    server.Reset();
  }
  Devices().Clear();
  // Work still queued runs while the dispatcher is installed, and only then is it unset.
  dispatcher->ProcessPending();
  SetMainThreadDispatcher(nullptr);
  return 0;
}
