// The full-screen display: a popup window that owns an exclusive DirectDraw
// mode of 800 x 600 x 32, and the primary surface, locked for the whole run.
#include <windows.h>
#include <ddraw.h>

#include "platform.h"

static_assert(sizeof(DDSURFACEDESC) == 108, "the version-1 surface description");

namespace {

// The window's class, registered for it alone.
constexpr char windowClassName[] = "VORTWIN32";

HWND window;
IDirectDraw* directDraw;
IDirectDrawSurface* primarySurface;
DDSURFACEDESC surfaceDesc;

// Where the run draws when the display gives no surface fit to hold the image.
uint32_t offscreenPixels[screenWidth * screenHeight];

LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// True when the locked surface holds at least 800 x 600 pixels of 32 bits;
// a refused mode switch may leave a primary surface that is larger, or shallower.
bool lockedSurfaceFits() {
    const DDSURFACEDESC& d = surfaceDesc;
    if (d.lpSurface == nullptr || d.lPitch < 4 * screenWidth) return false;
    if ((d.dwFlags & DDSD_WIDTH) && d.dwWidth < static_cast<DWORD>(screenWidth)) return false;
    if ((d.dwFlags & DDSD_HEIGHT) && d.dwHeight < static_cast<DWORD>(screenHeight)) return false;
    if ((d.dwFlags & DDSD_PIXELFORMAT) && d.ddpfPixelFormat.dwRGBBitCount != 32) return false;
    return true;
}

}  // namespace

void displayOpen() {
    WNDCLASSA windowClass = {};
    windowClass.style = 0;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = windowClassName;
    RegisterClassA(&windowClass);
    window = CreateWindowExA(0, windowClassName, windowTitle, WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, nullptr, nullptr,
                             windowClass.hInstance, nullptr);

    EnableWindow(window, FALSE);
    ShowCursor(FALSE);

    directDraw = nullptr;
    primarySurface = nullptr;
    DirectDrawCreate(nullptr, &directDraw, nullptr);
    if (directDraw == nullptr) return;
    directDraw->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    directDraw->SetDisplayMode(screenWidth, screenHeight, 32);

    surfaceDesc = {};
    surfaceDesc.dwSize = sizeof(DDSURFACEDESC);
    surfaceDesc.dwFlags = DDSD_CAPS;
    surfaceDesc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    directDraw->CreateSurface(&surfaceDesc, &primarySurface, nullptr);
    surfaceDesc.dwSize = sizeof(DDSURFACEDESC);
}

FrameTarget displayLock() {
    surfaceDesc.lpSurface = nullptr;
    if (primarySurface != nullptr &&
        primarySurface->Lock(nullptr, &surfaceDesc, DDLOCK_WAIT, nullptr) == DD_OK && lockedSurfaceFits())
        return {static_cast<uint8_t*>(surfaceDesc.lpSurface), static_cast<int32_t>(surfaceDesc.lPitch)};
    return {reinterpret_cast<uint8_t*>(offscreenPixels), 4 * screenWidth};
}

void displayClose() {
    EnableWindow(window, TRUE);
    ShowCursor(TRUE);
    if (primarySurface != nullptr) primarySurface->Unlock(nullptr);
    if (primarySurface != nullptr) primarySurface->Release();
    if (directDraw != nullptr) directDraw->Release();
    primarySurface = nullptr;
    directDraw = nullptr;
    DestroyWindow(window);
}
