// The movie manager's own answers to "GetData": "DragThreshold" is the Number 8 and
// "HasTextEntry" whether the input devices have a text-entry target; other names leave the value
// untouched. Registered under both names while the manager lives.
#pragma once

#include "interface/movies/InterfaceSystemFace.h"

namespace movies
{
class InterfaceMovieManager;

class InterfaceDataQueries final : public UIDataProvider
{
public:
    static constexpr double kDragThreshold = 8.0;
    explicit InterfaceDataQueries(InterfaceMovieManager* manager) : m_manager(manager) {}
    void GetData(UIMovie* movie, const SymbolHandle& name, int64_t index, uikit::Value* out) override;

private:
    InterfaceMovieManager* m_manager;
};
}  // namespace movies
