#pragma once
// What every connection of the HTTP front shares with the service that
// accepted it (Service.cpp implements it, Session.h uses it).
#include <string>

#include "ocrd/http/ServiceOptions.h"

namespace varn::ocrd {

class PictureStore;
class WorkerPool;

class Front {
public:
    virtual ~Front() = default;
    virtual const ServiceOptions& options() const = 0;
    virtual WorkerPool& pool() = 0;
    virtual PictureStore& store() = 0;
    virtual std::string ownAuthority() const = 0;
    virtual bool stopping() const = 0;
    // The session is gone: its connection slot is free again.
    virtual void Closed(const std::string& client) = 0;
};

}  // namespace varn::ocrd
