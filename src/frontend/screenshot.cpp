#include "frontend/screenshot.h"

#include "frontend/startup_files.h"
#include "machine/whole_file.h"

#include <SDL.h>
#include <SDL_image.h>

#include <iostream>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int BYTES_PER_PIXEL = 4;

struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePointer = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// The picture as R, G, B, A bytes with A = 255, or null.
SurfacePointer pictureSurface(const Screen& screen)
{
    SurfacePointer surface(
        SDL_CreateRGBSurfaceWithFormat(0, Screen::WIDTH, Screen::HEIGHT, 32, SDL_PIXELFORMAT_ABGR8888));
    if (!surface) {
        std::cerr << "Failed to create surface: " << SDL_GetError() << "\n";
        return nullptr;
    }
    // The buffer's 0x00RRGGBB read as a format without alpha comes out opaque.
    const std::vector<uint32_t> picture = screen.picture();
    if (SDL_ConvertPixels(Screen::WIDTH, Screen::HEIGHT, SDL_PIXELFORMAT_RGB888, picture.data(),
                          Screen::WIDTH * BYTES_PER_PIXEL, SDL_PIXELFORMAT_ABGR8888, surface->pixels,
                          surface->pitch) != 0)
        return nullptr;
    return surface;
}

// An SDL stream that appends whatever is written to it to a byte vector:
// the PNG encoder does not report a failed write, so the file is written
// from memory, where every step can be checked.
size_t appendBytes(SDL_RWops* stream, const void* from, size_t size, size_t count)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(stream->hidden.unknown.data1);
    const auto* first = static_cast<const uint8_t*>(from);
    try {
        bytes->insert(bytes->end(), first, first + size * count);
    } catch (const std::bad_alloc&) {
        SDL_OutOfMemory();
        return 0;
    }
    return count;
}

Sint64 byteCount(SDL_RWops* stream)
{
    return static_cast<Sint64>(static_cast<std::vector<uint8_t>*>(stream->hidden.unknown.data1)->size());
}

// Only tells the position, which is always the end.
Sint64 tellOnly(SDL_RWops* stream, Sint64 offset, int whence)
{
    if (offset != 0 || whence != RW_SEEK_CUR)
        return SDL_SetError("Cannot seek in a PNG being encoded");
    return byteCount(stream);
}

size_t readNothing(SDL_RWops*, void*, size_t, size_t) { return 0; }

int freeStream(SDL_RWops* stream)
{
    SDL_FreeRW(stream);
    return 0;
}

bool encodePng(SDL_Surface* surface, std::vector<uint8_t>& bytes)
{
    SDL_RWops* stream = SDL_AllocRW();
    if (!stream)
        return false;
    stream->size = byteCount;
    stream->seek = tellOnly;
    stream->read = readNothing;
    stream->write = appendBytes;
    stream->close = freeStream;
    stream->type = SDL_RWOPS_UNKNOWN;
    stream->hidden.unknown.data1 = &bytes;
    const bool encoded = IMG_SavePNG_RW(surface, stream, 0) == 0;
    SDL_RWclose(stream);
    return encoded && !bytes.empty();
}

} // namespace

bool writeScreenshot(const Screen& screen, const std::string& path, std::string& problem)
{
    // What SDL says of a failure here, not of an earlier one.
    SDL_ClearError();
    const SurfacePointer surface = pictureSurface(screen);
    std::vector<uint8_t> png;
    if (!surface || !encodePng(surface.get(), png)) {
        problem = SDL_GetError();
        if (problem.empty())
            problem = "the picture could not be encoded";
        return false;
    }
    std::error_code error;
    if (!replaceFile(path, png, error)) {
        problem = error.message();
        return false;
    }
    return true;
}

const char* saveScreenshot(const Screen& screen, const std::string& path)
{
    std::string problem;
    if (writeScreenshot(screen, path, problem))
        return "Screenshot saved";
    reportNotSaved(std::cerr, "Screenshot", path, problem);
    return "Screenshot not saved";
}
