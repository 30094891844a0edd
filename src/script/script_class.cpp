#include "script/script_class.h"

JSClassID allocateScriptClassId()
{
    // The engine's counter has no lock of its own.
    std::lock_guard<std::mutex> lock(engineGlobalsMutex());
    JSClassID classId = 0;
    return JS_NewClassID(&classId);
}
