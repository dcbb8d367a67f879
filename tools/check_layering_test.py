#!/usr/bin/env python3
"""Lines planted in a small source tree, each run through tools/check_layering.py as ctest runs it.

Run by ctest as `layering.planted`. Every planted line that breaks a rule written once is refused
with its file and line; the lines beside them that only look alike pass.
"""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_layering.py')

# (file under src/, planted line, what the check calls it, or None when the line must pass)
CASES = [
    # A write's reason kept on the object for a getter to hand out later.
    ('framework/Brightloom_Planted.h', 'const std::string& GetLastWriteError() const { return m_lastWriteError; }',
     'an error reason kept on the object'),
    ('framework/Brightloom_Planted.h', '    std::string m_lastWriteError;', 'an error reason kept on the object'),
    ('framework/Brightloom_Planted.h', '    std::string m_saveReason;', 'an error reason kept on the object'),
    ('framework/Brightloom_Planted.h', 'const std::string& GetLoadError() const;', 'an error reason kept on the object'),
    # GetError is Core::File's alone: on any other class it is a reason kept for later.
    ('core/Core_Planted.h', 'const std::string& GetError() const { return m_error; }',
     'an error reason kept on the object'),
    ('framework/Brightloom_Planted.cpp', 'const std::string& Planted::GetError() const', 'an error reason kept on the object'),
    ('framework/Brightloom_Planted.h', '    virtual std::string GetError() const;', 'an error reason kept on the object'),
    ('core/Core_File.h', '    const std::string& GetError() const { return m_error; }', None),
    ('core/Core_File.cpp', 'const std::string& File::GetError() const', None),
    ('core/Core_Planted.cpp', 'const char* text = SDL_GetError();', None),
    ('core/Core_Planted.cpp', 'if (GetError().empty())', None),
    ('core/Core_Planted.cpp', '    return GetError();', None),
    ('framework/Brightloom_Planted.cpp', 'error = file.GetError();', None),
    ('framework/Brightloom_Planted.cpp', 'if (!stream->GetError().empty() && alGetError() != 0)', None),
    # A script's argument count compared by hand, in any form.
    ('framework/Brightloom_Planted.cpp', 'return lua_gettop(state) >= index ? lua_toboolean(state, index) : false;',
     'a script-argument count checked by hand'),
    ('framework/Brightloom_Planted.cpp', 'if (lua_gettop(state) < index || !lua_istable(state, index))',
     'a script-argument count checked by hand'),
    ('framework/Brightloom_Planted.cpp', 'if (lua_gettop(L) < n)', 'a script-argument count checked by hand'),
    ('framework/Brightloom_Planted.cpp', 'if (n <= lua_gettop(state))', 'a script-argument count checked by hand'),
    ('framework/Brightloom_Planted.cpp', 'if (count > lua_gettop( L ))', 'a script-argument count checked by hand'),
    ('framework/Brightloom_Planted.cpp', 'if (lua_gettop(state)!=2)', 'a script-argument count checked by hand'),
    ('framework/Brightloom_Planted.cpp', 'if (lua_gettop(state) == 0)', 'a script-argument count checked by hand'),
    ('framework/Brightloom_Planted.cpp', 'const int count = lua_gettop(state);', None),
    ('framework/Brightloom_Planted.cpp', 'index = index < 0 ? lua_gettop(state) + index + 1 : index;', None),
    ('framework/Brightloom_Planted.cpp', 'lua_call(state, lua_gettop(state) - 1, 0);', None),
    ('framework/Brightloom_Planted.cpp', '// lua_gettop(state) >= index, in a comment', None),
    ('core/Core_ScriptValues.cpp', 'return lua_gettop(state) >= count;', None),
    # The count saved in a local and compared later is checked by hand all the same; the local used
    # as an index, a loop bound or a stack mark is not. Its scope ends with its block.
    ('framework/Brightloom_PlantedCount.cpp', 'int Planted::ScriptSetVolume(lua_State* state)', None),
    ('framework/Brightloom_PlantedCount.cpp', '{', None),
    ('framework/Brightloom_PlantedCount.cpp', '    const int count = lua_gettop(state);', None),
    ('framework/Brightloom_PlantedCount.cpp', '    if (count < 1)', 'a script-argument count checked by hand'),
    ('framework/Brightloom_PlantedCount.cpp', '    const float fade = count >= 2 ? 1.0f : 0.0f;',
     'a script-argument count checked by hand'),
    ('framework/Brightloom_PlantedCount.cpp', '    if (2 == count) {', 'a script-argument count checked by hand'),
    ('framework/Brightloom_PlantedCount.cpp', '        if (!count)', 'a script-argument count checked by hand'),
    ('framework/Brightloom_PlantedCount.cpp', '    }', None),
    ('framework/Brightloom_PlantedCount.cpp', '    for (int index = 1; index <= count; ++index)', None),
    ('framework/Brightloom_PlantedCount.cpp', '        lua_pushvalue(state, count - index + 1);', None),
    ('framework/Brightloom_PlantedCount.cpp', '    int n=lua_gettop(L);', None),
    ('framework/Brightloom_PlantedCount.cpp', '    if (n!=3) return 0;', 'a script-argument count checked by hand'),
    ('framework/Brightloom_PlantedCount.cpp', '}', None),
    ('framework/Brightloom_PlantedCount.cpp', 'int Planted::ScriptOther(lua_State* state)', None),
    ('framework/Brightloom_PlantedCount.cpp', '{', None),
    ('framework/Brightloom_PlantedCount.cpp', '    if (count == 1 && n > 2)', None),
    ('framework/Brightloom_PlantedCount.cpp', '    const int base = lua_gettop(thread);', None),
    ('framework/Brightloom_PlantedCount.cpp', '    const int first = lua_gettop(state) + 1;', None),
    ('framework/Brightloom_PlantedCount.cpp', '    if (first > 1 && last < base)', None),
    ('framework/Brightloom_PlantedCount.cpp', '    lua_settop(thread, base);', None),
    ('framework/Brightloom_PlantedCount.cpp', '}', None),
    # The count saved and compared on one line, saved in a local of another type, compared with a named
    # constant, switched on, or compared over two lines: checked by hand all the same.
    ('framework/Brightloom_PlantedForms.cpp', 'int Planted::ScriptForms(lua_State* state)', None),
    ('framework/Brightloom_PlantedForms.cpp', '{', None),
    ('framework/Brightloom_PlantedForms.cpp', '    const int count = lua_gettop(state); if (count < 2) return 0;',
     'a script-argument count checked by hand'),
    ('framework/Brightloom_PlantedForms.cpp', '    if (count != kArgumentCount)', 'a script-argument count checked by hand'),
    ('framework/Brightloom_PlantedForms.cpp', '    if (Planted::kMost < count)', 'a script-argument count checked by hand'),
    ('framework/Brightloom_PlantedForms.cpp', '    switch (count) {', 'a script-argument count checked by hand'),
    ('framework/Brightloom_PlantedForms.cpp', '    }', None),
    ('framework/Brightloom_PlantedForms.cpp', '    if (count', 'a script-argument count checked by hand'),
    ('framework/Brightloom_PlantedForms.cpp', '        >= MAX_ARGUMENTS)', None),
    ('framework/Brightloom_PlantedForms.cpp', '    const std::size_t total = static_cast<std::size_t>(lua_gettop(state));', None),
    ('framework/Brightloom_PlantedForms.cpp', '    if (total < 1u)', 'a script-argument count checked by hand'),
    ('framework/Brightloom_PlantedForms.cpp', '    std::size_t given = lua_gettop(state);', None),
    ('framework/Brightloom_PlantedForms.cpp', '    if (given == 3)', 'a script-argument count checked by hand'),
    ('framework/Brightloom_PlantedForms.cpp', '    switch (lua_gettop(state)) {', 'a script-argument count checked by hand'),
    ('framework/Brightloom_PlantedForms.cpp', '    }', None),
    ('framework/Brightloom_PlantedForms.cpp', '    if (lua_gettop(state)', 'a script-argument count checked by hand'),
    ('framework/Brightloom_PlantedForms.cpp', '        < 2)', None),
    ('framework/Brightloom_PlantedForms.cpp', '    return 2 >', 'a script-argument count checked by hand'),
    ('framework/Brightloom_PlantedForms.cpp', '        lua_gettop(state) ? 0 : 1;', None),
    ('framework/Brightloom_PlantedForms.cpp', '    if (index < kArgumentCount && total > index)', None),
    ('framework/Brightloom_PlantedForms.cpp', '    for (std::size_t i = 1; i <= total; ++i)', None),
    ('framework/Brightloom_PlantedForms.cpp', '}', None),
    ('framework/Brightloom_PlantedForms.cpp', 'bool Planted::Other() { return count < kArgumentCount; }', None),
    # GetError declared on another class with its return type on the line before; calls after a
    # `return` or a condition on the line before are calls.
    ('framework/Brightloom_PlantedSplit.h', '    virtual const std::string&', 'an error reason kept on the object'),
    ('framework/Brightloom_PlantedSplit.h', '    GetError() const;', None),
    ('framework/Brightloom_PlantedSplit.cpp', '    if (!file.IsOpen())', None),
    ('framework/Brightloom_PlantedSplit.cpp', '        error = GetError();', None),
    ('framework/Brightloom_PlantedSplit.cpp', '    return', None),
    ('framework/Brightloom_PlantedSplit.cpp', '        GetError();', None),
    # Under `using namespace Core;` the float forms are seen without their `Core::`.
    ('framework/Brightloom_PlantedUsing.cpp', 'using namespace Core;', None),
    ('framework/Brightloom_PlantedUsing.cpp', '    PushColor(state, c.r, c.g, c.b, c.a);',
     'a point, vector or colour taken apart for a script'),
    ('framework/Brightloom_PlantedUsing.cpp', '    ToSize(state, 1, size.x, size.y);',
     'a point, vector or colour taken apart for a script'),
    ('framework/Brightloom_PlantedUsing.cpp', '    m_batch.PushColor(c.r, c.g, c.b, c.a);', None),
    ('framework/Brightloom_PlantedUsing.cpp', '    return Math::PushScriptColor(state, c);', None),
    ('framework/Brightloom_PlantedValues.cpp', '    m_vertices.PushVertex(v.x, v.y);', None),
    # A point, vector or colour goes to and from a script whole, through math/Math_ScriptValues.h;
    # taking one apart into floats for a Core push or read is refused outside core and that home.
    ('framework/Brightloom_PlantedValues.cpp', 'Core::PushPoint2D(state, m_position.x, m_position.y);',
     'a point, vector or colour taken apart for a script'),
    ('framework/Brightloom_PlantedValues.cpp', '    Core::ToColor(state, 1, color.r, color.g, color.b, color.a);',
     'a point, vector or colour taken apart for a script'),
    ('framework/Brightloom_PlantedValues.cpp', 'Core::PushVector2D(state, m_scaleX, m_scaleY);',
     'a point, vector or colour taken apart for a script'),
    ('framework/Brightloom_PlantedValues.cpp', 'Core::PushPoint2D(state, static_cast<float>(x),',
     'a point, vector or colour taken apart for a script'),
    ('framework/Brightloom_PlantedValues.cpp', 'using Core::PushColor;', 'a point, vector or colour taken apart for a script'),
    ('framework/Brightloom_PlantedValues.cpp', 'Core::ToSize(state, 1, size.x, size.y);',
     'a point, vector or colour taken apart for a script'),
    ('framework/Brightloom_PlantedValues.cpp', 'Core::PushSize(state, GetSize().x,GetSize().y);',
     'a point, vector or colour taken apart for a script'),
    ('framework/Brightloom_PlantedValues.cpp', 'return Core::PushScriptNumber(state, m_center.y);', None),
    ('framework/Brightloom_PlantedValues.cpp', 'return Core::PushScriptNumber(state, std::hypot(v.x, v.y));', None),
    ('framework/Brightloom_PlantedValues.cpp', 'return Core::PushSize(state, self.width, self.height);', None),
    ('framework/Brightloom_PlantedValues.cpp', 'return Math::PushScriptColor(state, m_clearColor);', None),
    ('framework/Brightloom_PlantedValues.cpp', 'SetPosition(Math::ReadScriptPoint(state, 1));', None),
    ('framework/Brightloom_PlantedValues.cpp', 'SetLine(Core::CheckScriptFloat(state, 1), b.x, b.y);', None),
    ('math/Math_ScriptValues.cpp', '    return Core::PushColor(state, color.r, color.g, color.b, color.a);', None),
    ('math/Math_ScriptValues.cpp', '    Core::ToPoint2D(state, index, point.x, point.y);', None),
    ('core/Core_Planted.cpp', 'Core::PushPoint2D(state, point.x, point.y);', None),
    # A C function goes to Lua only through the boundary's guard; the names in a comment, in another
    # name or in the boundary's own source pass.
    ('framework/Brightloom_PlantedLua.cpp', '    lua_pushcfunction(state, &Print);', 'a C function handed to Lua raw'),
    ('framework/Brightloom_PlantedLua.cpp', '    lua_pushcclosure (state, &NextMatch, 3);', 'a C function handed to Lua raw'),
    ('framework/Brightloom_PlantedLua.cpp', '    lua_register(state, "loadstring", &LoadStringAsText);',
     'a C function handed to Lua raw'),
    ('framework/Brightloom_PlantedLua.cpp', '    luaL_register(state, "planted", functions);', 'a C function handed to Lua raw'),
    ('framework/Brightloom_PlantedLua.cpp', '    luaL_openlib(state, nullptr, functions, 0);', 'a C function handed to Lua raw'),
    ('framework/Brightloom_PlantedLua.cpp', '    if (lua_cpcall(main, &MakeThread, &job) != 0)', 'a C function handed to Lua raw'),
    ('core/Core_Planted.cpp', '    lua_pushcfunction(state, &CollectObjectValue);', 'a C function handed to Lua raw'),
    ('framework/Brightloom_PlantedLua.cpp', '    Core::PushScriptFunction<&NextMatch>(state, 3);', None),
    ('framework/Brightloom_PlantedLua.cpp', '    Core::PushScriptFunction(state, function->func);', None),
    ('framework/Brightloom_PlantedLua.cpp', '    // lua_pushcfunction(state, &Print) as it was', None),
    ('framework/Brightloom_PlantedLua.cpp', '    my_lua_pushcfunction_count = 0;', None),
    ('core/Core_ScriptBoundary.cpp', '    lua_pushcclosure(state, function.Get(), upvalueCount);', None),
    ('core/Core_ScriptBoundary.cpp', '    return lua_cpcall(state, function.Get(), data);', None),
]


def run_check(files):
    """Writes files ({path under src/: lines}) and a table of their folders; the check's status and output."""
    with tempfile.TemporaryDirectory() as root:
        src = os.path.join(root, 'src')
        sources = {}
        for relative, lines in files.items():
            path = os.path.join(src, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w', encoding='utf-8') as out:
                out.write('\n'.join(lines) + '\n')
            sources.setdefault(relative.split('/')[0], []).append(relative)
        table = os.path.join(root, 'layering.tsv')
        with open(table, 'w', encoding='utf-8') as out:
            out.write('vw_core\tcore\t\t' + ' '.join(s for s in sources.get('core', []) if s.endswith('.cpp')) + '\n')
            out.write('vw_math\tmath\tvw_core\t' + ' '.join(s for s in sources.get('math', []) if s.endswith('.cpp')) +
                      '\n')
            out.write('vw_framework\tframework\tvw_core vw_math\t' +
                      ' '.join(s for s in sources.get('framework', []) if s.endswith('.cpp')) + '\n')
        result = subprocess.run([sys.executable, CHECK, '--table', table, '--src', src], capture_output=True,
                                text=True, check=False)
        return result.returncode, result.stdout


class PlantedLines(unittest.TestCase):
    def test_each_planted_line_is_refused_with_its_file_and_line_or_passes(self):
        files = {}
        where = []
        for relative, line, what in CASES:
            lines = files.setdefault(relative, ['// planted'])
            lines.append(line)
            where.append((f'src/{relative}:{len(lines)}', line, what))
        status, output = run_check(files)
        refused = [w for w in where if w[2]]
        self.assertEqual(status, 1, output)
        for place, line, what in where:
            with self.subTest(line=line):
                reported = [o for o in output.splitlines() if o.startswith(place + ':')]
                if what:
                    self.assertEqual(len(reported), 1, output)
                    self.assertTrue(reported[0].startswith(f'{place}: {what}'), reported[0])
                else:
                    self.assertEqual(reported, [], output)
        self.assertIn(f'{len(refused)} include(s) or line(s)', output)

    def test_a_tree_without_planted_lines_passes(self):
        files = {}
        for relative, line, what in CASES:
            if not what:
                files.setdefault(relative, ['// planted']).append(line)
        status, output = run_check(files)
        self.assertEqual(status, 0, output)


class FileLength(unittest.TestCase):
    def test_a_file_past_the_most_lines_is_refused_and_one_at_the_most_passes(self):
        at_most = ['// line'] * 1200
        past = at_most + ['// one more']
        status, output = run_check({'core/Core_PlantedAtMost.cpp': at_most, 'core/Core_PlantedPast.cpp': past})
        self.assertEqual(status, 1, output)
        self.assertIn('src/core/Core_PlantedPast.cpp:1201: a source file of 1201 lines', output)
        self.assertNotIn('Core_PlantedAtMost', output)


if __name__ == '__main__':
    unittest.main()
