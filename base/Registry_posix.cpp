/*
 * Supplies a system registry in which no key opens; writes and deletes fall to IRegistry's
 * refusing defaults.
 */
#include "base/Registry.h"

namespace varn {
namespace {

class EmptyRegistry final : public IRegistry {
public:
    std::unique_ptr<IRegKey> Open(RegRoot, std::u16string_view, RegView) override { return nullptr; }
};

}  // namespace

std::unique_ptr<IRegistry> MakeSystemRegistry() { return std::make_unique<EmptyRegistry>(); }

}  // namespace varn
