#include "Varrowind_E2ESupport.h"

#include "platform/PAL_Platform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace VarrowindTest {

void Park(Harness& h, int frames)
{
    h.MoveTo(1270, 10);
    for (int i = 0; i < frames; ++i)
        h.Step();
}

void Shot(Harness& h, const std::string& name)
{
    h.CaptureNext();
    h.Keep(name);
    h.Step();
}

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string SavePath(const std::string& name)
{
    const std::filesystem::path saves = std::filesystem::path(PAL::GetExecutableDirectory()) / "Saves";
    std::filesystem::create_directories(saves);
    return (saves / name).string();
}

int RunSecondProcess(const std::string& test)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const int status = std::system(("VW_E2E_CHILD=1 '" + self + "' --gtest_filter=VarrowindE2E." + test).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsSecondProcess()
{
    const char* child = std::getenv("VW_E2E_CHILD");
    return child && std::string(child) == "1";
}

} // namespace VarrowindTest
