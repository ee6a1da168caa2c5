#include "Links.h"

#include "LinkHandling.h"
#include "ModuleRegistry.h"
#include "NSNotificationCenter.h"

namespace scripthost {

Links::~Links()
{
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

void Links::startObserving()
{
    std::weak_ptr<NativeModule> weakSelf = weak_from_this();
    NSNotificationCenter::defaultCenter().addObserver(this, kOpenURLNotification, [weakSelf](const NSNotification& n) {
        auto self = std::static_pointer_cast<Links>(weakSelf.lock());
        auto url = std::dynamic_pointer_cast<OpenedURL>(n.object);
        if (self && url)
            self->sendEventWithName("url", host::Value{{"url", url->absoluteString()}});
    });
}

void Links::stopObserving()
{
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

} // namespace scripthost

using scripthost::Links;
HOST_REGISTER_MODULE_WITHOUT_METHODS(Links);
