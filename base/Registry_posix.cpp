#include "base/Registry.h"

namespace varn {
namespace {

class EmptyRegistry final : public IRegistry {
public:
    std::unique_ptr<IRegKey> Open(RegRoot, std::u16string_view, uint32_t) override { return nullptr; }
};

}  // namespace

std::unique_ptr<IRegistry> MakeSystemRegistry() { return std::make_unique<EmptyRegistry>(); }

}  // namespace varn
