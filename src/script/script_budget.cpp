#include "script/script_budget.h"

#include <algorithm>

void ScriptBudget::limit(ScriptRuntime &runtime)
{
    JS_SetMemoryLimit(runtime.get(), memory_);
    runtime.setInterruptHandler([this] { return charge(); });
}

bool ScriptBudget::charge()
{
    const auto now = clock_();
    if (lastCheck_ != std::chrono::steady_clock::time_point{})
        used_ += std::min<std::chrono::steady_clock::duration>(now - lastCheck_, maxPause);
    lastCheck_ = now;
    return used_ >= total_;
}
