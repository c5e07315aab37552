// Any bytes as the plan a restore cut short left in the configuration folder: reading it either
// refuses it, finds it cut short, or gives a plan whose every path stays inside the folder and
// whose moves start or end in its work folders; what is read writes back to the same plan.
#include "service/RestorePlanUnit.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

bool Inside(const std::string& aPath) {
  if (aPath.empty() || aPath.front() == '/' || aPath.find('\0') != std::string::npos) return false;
  const std::string walled = "/" + aPath + "/";
  return walled.find("/../") == std::string::npos && walled.find("/./") == std::string::npos &&
         walled.find("//") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<km::TRestorePlan> plan;
  try {
    plan = km::TRestorePlan::Parse(text);
  } catch (const std::runtime_error&) {
    return 0;  // a damaged plan is refused, which is all that is asked of it
  }
  if (!plan) return 0;
  for (const km::TRestorePlan::TStep& step : plan->Steps) {
    if (!Inside(step.To) || (step.Kind != km::TRestorePlan::TKind::MakeFolder && !Inside(step.From))) std::abort();
    const bool workTo = km::IsRestoreWorkPath(step.To), workFrom = km::IsRestoreWorkPath(step.From);
    if ((step.Kind == km::TRestorePlan::TKind::MoveAside) != workTo) std::abort();
    if ((step.Kind == km::TRestorePlan::TKind::MoveIn) != workFrom) std::abort();
  }
  const std::optional<km::TRestorePlan> again = km::TRestorePlan::Parse(plan->Text());
  if (!again || again->Text() != plan->Text()) std::abort();
  return 0;
}
