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
    ('core/Core_Planted.h', 'const std::string& GetError() const { return m_error; }', None),
    ('core/Core_Planted.cpp', 'const char* text = SDL_GetError();', None),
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
            out.write('vw_framework\tframework\tvw_core\t' +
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


if __name__ == '__main__':
    unittest.main()
