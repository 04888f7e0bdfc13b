#pragma once
#include <memory>

#include "worker/FrmOcr.h"

namespace varn::worker {

std::unique_ptr<IWorkerPlatform> MakeWorkerPlatform();

}  // namespace varn::worker
