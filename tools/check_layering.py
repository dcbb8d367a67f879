#!/usr/bin/env python3
"""Checks that every file under src/ includes only headers it stands on.

Run by ctest as `layering`, with the table that cmake/VwLayering.cmake writes from the targets of
the build (each library or program built from src/<folder>/, the project libraries it links
directly or through others, and its sources). Two rules:

1. A file of library A may include a header of library B only when B is A itself or in A's link
   closure. A header belongs to the library that compiles the .cpp file of the same name in the same
   folder; a header without one belongs to the folder's library vw_<folder> (or to the folder's
   first vw_ library).
2. Only files of src/<B>/ may include <B>/Internal_*: those headers are the component's own. Tests and
   benchmarks are outside src/ and not checked.

Then the rules the README writes once are held to their homes: FORBIDDEN lists code that must appear
only in the file that owns it (a pattern, the files allowed to hold it, and where the code belongs
instead), or nowhere when no file is allowed (the retired shapes of an error reason). Comments are
not searched.

Exits 1 and lists every offending include and line with its file and line number, or exits 0 and
prints a one-line summary.
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.c', '.inl')
LINE_COMMENT = re.compile(r'//.*$')

# (what it is, pattern, files under src/ allowed to hold it, where it belongs instead)
FORBIDDEN = [
    ('a raw little-endian shift',
     re.compile(r'static_cast<\s*(std::)?uint8_t\s*>\s*\([^;]*>>\s*\(?\s*(8\b|16\b|24\b|shift\b|8\s*\*)'
                r'|\[[^\]]*\]\s*\)?\s*<<\s*\(?\s*(8\b|16\b|24\b|8\s*\*|shift\b)'),
     {'core/Core_Bytes.h'},
     'use the Load, Store or Append forms of core/Core_Bytes.h'),
    ('a write to stderr',
     re.compile(r'\b(fprintf|fputs|fwrite|vfprintf)\s*\([^;]*\bstderr\b|\bstd::cerr\b'),
     {'core/Core_Error.cpp'},
     'report through core/Core_Error.h (ReportRefusal, ReportWriteFailure or WriteLogLine)'),
    ('a field-by-field colour read or write',
     re.compile(r'\b(Read|Write)Float\s*\(\s*[^()]*\.(r|g|b|a)\s*\)'),
     {'math/Math_Serialization.cpp'},
     'use Math::Read and Math::Write of math/Math_Serialization.h'),
    ('a field-by-field vector read or write',
     re.compile(r'\b(Read|Write)Float\s*\(\s*[^()]*\.(x|y)\s*\)'),
     {'math/Math_Serialization.cpp'},
     'use Math::Read and Math::Write of math/Math_Serialization.h'),
    ('an error reason in an optional pointer',
     re.compile(r'\b(std::string|Core::String)\s*\*\s*\w*(error|reason)', re.IGNORECASE),
     set(),
     'take a std::string& error filled only on failure, as core/Core_Error.h says'),
    # A reason kept for later: a getter of one (Core::File::GetError is the file's own) or the
    # member that holds it, whatever the operation (load, write, ...).
    ('an error reason kept on the object',
     re.compile(r'\bGet\w+Error\b|\bm_\w+(Error|Reason)\b'),
     set(),
     'hand the reason to the caller in a std::string& error filled only on failure, as core/Core_Error.h says'),
    # The count compared with anything, on either side: `lua_gettop(state) >= index`,
    # `n <= lua_gettop(L)`. Shifts, arrows and assignments are not comparisons.
    ('a script-argument count checked by hand',
     re.compile(r'\blua_gettop\s*\(\s*\w+\s*\)\s*(<=?|>=?|==|!=)(?![<>=])'
                r'|(?<![<>=!-])(<=?|>=?|==|!=)\s*lua_gettop\s*\('),
     {'core/Core_ScriptValues.cpp'},
     'use Core::HasScriptArguments of core/Core_ScriptValues.h'),
]


class Table:
    def __init__(self, path):
        self.closure = {}      # target -> set of linked project libraries
        self.folder_targets = {}  # folder -> [targets], libraries first
        self.owner_of_source = {}  # "folder/File.cpp" -> target
        with open(path, encoding='utf-8') as table:
            for line in table:
                if line.startswith('#') or not line.strip():
                    continue
                target, folder, closure, sources = (line.rstrip('\n').split('\t') + [''] * 4)[:4]
                self.closure[target] = set(closure.split())
                self.folder_targets.setdefault(folder, []).append(target)
                for source in sources.split():
                    self.owner_of_source[source] = target
        self.folders = sorted(self.folder_targets, key=len, reverse=True)

    def folder_of(self, relative):
        """The component folder of a path relative to src/ (the longest folder that holds it)."""
        for folder in self.folders:
            if relative.startswith(folder + '/'):
                return folder
        return None

    def owner(self, relative):
        """The target a file under src/ belongs to, or None when its folder builds nothing."""
        if relative in self.owner_of_source:
            return self.owner_of_source[relative]
        folder = self.folder_of(relative)
        if folder is None:
            return None
        stem = os.path.splitext(relative)[0]
        for suffix in ('.cpp', '.cc', '.c'):
            if stem + suffix in self.owner_of_source:
                return self.owner_of_source[stem + suffix]
        targets = self.folder_targets[folder]
        named = 'vw_' + folder.replace('/', '_')
        if named in targets:
            return named
        libraries = [t for t in targets if t.startswith('vw_')]
        return libraries[0] if libraries else targets[0]


def check(table, src):
    problems = []
    checked = 0
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, src).replace(os.sep, '/')
            folder = table.folder_of(relative)
            if folder is None:
                continue
            owner = table.owner(relative)
            checked += 1
            with open(path, encoding='utf-8', errors='replace') as source:
                text = source.read()
            problems.extend(forbidden_in(relative, text))
            for match in INCLUDE.finditer(text):
                included = match.group(1)
                line = text.count('\n', 0, match.start()) + 1
                where = f'src/{relative}:{line}'
                included_folder = table.folder_of(included)
                if included_folder is None:
                    continue  # a system or third-party header
                if included_folder != folder and os.path.basename(included).startswith('Internal_'):
                    problems.append(f'{where}: includes {included}, an internal header of '
                                    f'src/{included_folder}/ (only that folder may include it)')
                    continue
                if not os.path.exists(os.path.join(src, included)):
                    continue  # the compiler reports a missing header
                needed = table.owner(included)
                if needed is None or needed == owner or needed in table.closure.get(owner, ()):
                    continue
                problems.append(f'{where}: includes {included} of {needed}, but {owner} does not link '
                                f'{needed} (add it to the links of {owner} if it truly stands on it)')
    return checked, problems


def forbidden_in(relative, text):
    """The lines of one file that hold code another file owns."""
    problems = []
    for number, line in enumerate(text.splitlines(), start=1):
        code = LINE_COMMENT.sub('', line)
        for what, pattern, allowed, instead in FORBIDDEN:
            if relative not in allowed and pattern.search(code):
                home = f' outside {" and ".join(sorted(allowed))}' if allowed else ''
                problems.append(f'src/{relative}:{number}: {what}{home} ({instead})')
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--table', required=True, help='layering table written by CMake')
    parser.add_argument('--src', required=True, help='the src/ folder')
    arguments = parser.parse_args()
    table = Table(arguments.table)
    checked, problems = check(table, arguments.src)
    for problem in problems:
        print(problem)
    if problems:
        print(f'layering: {len(problems)} include(s) or line(s) against the layers or the rules written once '
              f'in {checked} files')
        return 1
    print(f'layering: {checked} files of {len(table.closure)} targets include only what they stand on and '
          f'keep each rule in its home')
    return 0


if __name__ == '__main__':
    sys.exit(main())
