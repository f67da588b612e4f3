// JSON text for fuzz seeds, written with yajl's generator: calls chain, Done gives the text.
#pragma once

#include <yajl/yajl_gen.h>

#include <string>

// Builds JSON text in a yajl generator that the object owns from construction to destruction. Each
// call appends one token and returns the same object, so the order of the chain is the order of
// the text, and the caller must balance opens and closes before taking the result.
class FuzzJson
{
public:
    FuzzJson() : m_gen(yajl_gen_alloc(nullptr)) {}
    ~FuzzJson() { yajl_gen_free(m_gen); }
    // The destructor frees the generator, so a copy holding the same handle would free it twice.
    FuzzJson(const FuzzJson&) = delete;
    FuzzJson& operator=(const FuzzJson&) = delete;

    // Keys go out as ordinary strings; yajl tells key from value by position inside the map.
    FuzzJson& Key(const char* key) { return Text(key); }
    FuzzJson& Text(const std::string& text)
    {
        yajl_gen_string(m_gen, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        return *this;
    }
    FuzzJson& Number(long long value)
    {
        yajl_gen_integer(m_gen, value);
        return *this;
    }
    FuzzJson& Bool(bool value)
    {
        yajl_gen_bool(m_gen, value);
        return *this;
    }
    FuzzJson& Null()
    {
        yajl_gen_null(m_gen);
        return *this;
    }
    FuzzJson& Open() { return yajl_gen_map_open(m_gen), *this; }
    FuzzJson& Close() { return yajl_gen_map_close(m_gen), *this; }
    FuzzJson& OpenList() { return yajl_gen_array_open(m_gen), *this; }
    FuzzJson& CloseList() { return yajl_gen_array_close(m_gen), *this; }
    std::string Done()
    {
        const unsigned char* buffer = nullptr;
        size_t length = 0;
        yajl_gen_get_buf(m_gen, &buffer, &length);
        // Copies the text, since the buffer belongs to the generator and goes away with it.
        return std::string(reinterpret_cast<const char*>(buffer), length);
    }

private:
    yajl_gen m_gen;
};
