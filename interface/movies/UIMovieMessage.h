// What the game queues on a movie: named messages, which reach the script's listeners of that
// name, and deferred calls of script functions (closures). A message owns one reference on its
// data (an array of arguments, or none) and is destroyed by the movie once delivered or dropped.
// A closure holds its function's reference in the movie's script state: the movie destroys its
// queued messages before its kit movie goes.
#pragma once

#include "interface/kit/KitValue.h"
#include "interface/movies/UIDataValue.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

namespace movies
{
class UIMovie;

class UIMovieMessage
{
public:
    explicit UIMovieMessage(UIDataValueRef data) : m_data(static_cast<UIDataValueRef&&>(data)) {}
    virtual ~UIMovieMessage() = default;
    UIMovieMessage(const UIMovieMessage&) = delete;
    UIMovieMessage& operator=(const UIMovieMessage&) = delete;

    virtual void Deliver(UIMovie& movie) = 0;
    virtual fStringA Description() const = 0;
    // The empty handle when the message has no name.
    virtual SymbolHandle Name() const = 0;
    virtual bool NameEquals(const SymbolHandle& name) const = 0;
    const UIDataValueRef& Data() const { return m_data; }

protected:
    UIDataValueRef m_data;
};

class UINamedMessage final : public UIMovieMessage
{
public:
    UINamedMessage(const SymbolHandle& name, UIDataValueRef data)
        : UIMovieMessage(static_cast<UIDataValueRef&&>(data)), m_name(name)
    {
    }
    // The movie's communication manager calls the listeners of the name with the data's elements.
    void Deliver(UIMovie& movie) override;
    fStringA Description() const override;
    SymbolHandle Name() const override { return m_name; }
    bool NameEquals(const SymbolHandle& name) const override { return !m_name.IsNull() && m_name == name; }

private:
    SymbolHandle m_name;
};

class UIClosureCall final : public UIMovieMessage
{
public:
    static constexpr const char* kDescription = "<Script Closure>";
    UIClosureCall(const uikit::Value& function, UIDataValueRef data)
        : UIMovieMessage(static_cast<UIDataValueRef&&>(data)), m_function(function)
    {
    }
    // Calls the function with the data's elements as kit values of the movie; the result goes.
    void Deliver(UIMovie& movie) override;
    fStringA Description() const override { return fStringA(kDescription); }
    SymbolHandle Name() const override { return SymbolHandle(); }
    bool NameEquals(const SymbolHandle&) const override { return false; }

private:
    uikit::Value m_function;
};
}  // namespace movies
