// Movies written by the test into a temporary folder mounted as "\Scratch" (the current
// directory), descriptions from a table, and a player over the recording device whose sources
// deliver every frame in order.
#pragma once

#include "core/files/FilesTestFixture.h"
#include "kestro/src/core/movie/f3dRecordingMovieDevice.h"
#include "kestro/src/core/movie/fMovie.h"
#include "kestro/src/core/movie/fMovieFFmpegSource.h"
#include "kestro/src/core/movie/fMovieVolume.h"
#include "tools/movie_writer/MovieWriter.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class TableResolver final : public FMVDescResolver
{
public:
    const FMVDesc* Resolve(void*, const fStringA& name) override
    {
        auto it = table.find(name.CStr());
        return it == table.end() ? nullptr : &it->second;
    }
    std::map<std::string, FMVDesc> table;
};

class MovieTest : public FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        movie = std::make_unique<fMovie>(&device, &resolver);
        movie->SetSourceFactory(&MakeSource, nullptr);
        movie->SetupRendering();
    }
    void TearDown() override
    {
        movie.reset();
        FilesTest::TearDown();
    }

    static fMovieVideoSource* MakeSource(void*, const fStringA& path, f3dMovieDevice* device)
    {
        return new fMovieFFmpegSource(path, device, new fMovieVolume, false);
    }

    static std::vector<MovieFrameColour> Colours()
    {
        return {{40, 90, 200}, {80, 160, 60}, {120, 128, 128}, {160, 200, 100}, {200, 60, 170}, {235, 128, 128}};
    }

    // Writes a movie under the scratch folder; `relative` uses '/'.
    void Write(const std::string& relative, const MovieWriterOptions& options = {})
    {
        const std::string full = m_native + "/" + relative;
        const std::string dir = full.substr(0, full.rfind('/'));
        ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
        std::string error;
        ASSERT_TRUE(WriteTestMovie(full, Colours(), options, &error)) << error;
    }

    void Describe(const char* name, const char* file, uint32_t flags = FMVDescFlags::kFile)
    {
        FMVDesc d;
        d.record.fileName = file;
        d.record.flags = flags;
        resolver.table[std::string(name) + ":fmvdesc"] = d;
    }

    // One frame of the game thread and one of the render thread.
    void Step()
    {
        movie->FrameStep();
        movie->OfferFrame();
        movie->RenderStep();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Steps until the public state is `state`; false after `limit` steps.
    bool StepUntil(int32_t state, int limit = 20000)
    {
        for (int i = 0; i < limit; ++i)
        {
            if (movie->GetState() == state)
                return true;
            Step();
        }
        return movie->GetState() == state;
    }
public:
    // The mean of a recorded plane.
    double Mean(const f3dTexture* texture)
    {
        const std::vector<uint8_t> p = device.Plane(texture);
        if (p.empty())
            return -1.0;
        double sum = 0;
        for (uint8_t b : p)
            sum += b;
        return sum / double(p.size());
    }

protected:
    f3dRecordingMovieDevice device;
    TableResolver resolver;
    std::unique_ptr<fMovie> movie;
};
