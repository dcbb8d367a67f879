#pragma once

// The first lines of the script tests' Lua harnesses: show(...) gives the values it is handed as one
// line of text, strings quoted with bytes outside printable ASCII, quotes and backslashes as \ddd.
namespace TestSupport {

constexpr const char kShowFunctions[] = R"lua(local function quote(s)
  local out = {}
  for i = 1, #s do
    local b = s:byte(i)
    if b < 32 or b > 126 or b == 34 or b == 92 then
      out[#out + 1] = '\\' .. b
    else
      out[#out + 1] = string.char(b)
    end
  end
  return '"' .. table.concat(out) .. '"'
end
function show(...)
  local parts = {}
  for i = 1, select('#', ...) do
    local value = select(i, ...)
    parts[#parts + 1] = type(value) == 'string' and quote(value) or tostring(value)
  end
  return table.concat(parts, ' ')
end
)lua";

} // namespace TestSupport
