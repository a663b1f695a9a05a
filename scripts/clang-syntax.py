#!/usr/bin/env python3
"""Checks every source of a build with clang's front end alone.

    scripts/clang-syntax.py [build-dir] [-j N]

Reads the build's compile database (build-dir/compile_commands.json, written
by CMake), runs each compile command with clang++ and -fsyntax-only, keeping
the project's include folders, definitions and warnings (-Wall -Wextra
-Werror), and prints what clang reports. It exists because the sanitizer build
uses GCC, and clang warns about things GCC lets pass (a char used as an array
subscript, for one); the fuzz build compiles with clang and treats warnings as
errors, so such a warning would break it unseen.

A file is checked again only when it, a header it includes or its command
changed since its last clean pass (the dependency lists clang writes are kept
in build-dir/clang-syntax/). Exit status 1 when any file has a warning or an
error, 2 when the compile database or clang is missing.
"""
import concurrent.futures
import hashlib
import json
import os
import shlex
import shutil
import subprocess
import sys


def parse_args(argv):
    build, jobs = "build-test", os.cpu_count() or 4
    rest = list(argv)
    while rest:
        a = rest.pop(0)
        if a == "-j" and rest:
            jobs = int(rest.pop(0))
        elif a.startswith("-j") and a[2:].isdigit():
            jobs = int(a[2:])
        else:
            build = a
    return build, max(1, jobs)


def clang_command(entry, compiler, depfile):
    """The entry's compile command turned into a clang syntax check."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = [compiler]
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        # Object output, dependency output and the sanitizers (code
        # generation only) play no part in a syntax check.
        if a in ("-c", "-MD", "-MMD") or a.startswith("-fsanitize") or a.startswith("-fno-sanitize"):
            continue
        out.append(a)
    out += ["-fsyntax-only", "-Wall", "-Wextra", "-Werror", "-MD", "-MF", depfile]
    return out


def deps_of(depfile):
    """The files a dependency list names (the source and every header)."""
    try:
        with open(depfile, encoding="utf-8", errors="replace") as f:
            text = f.read().replace("\\\n", " ")
    except OSError:
        return None
    _, _, names = text.partition(":")
    return [n.replace("\\ ", " ") for n in names.split()]


def up_to_date(stamp, depfile, key):
    try:
        with open(stamp, encoding="utf-8") as f:
            if f.read() != key:
                return False
        done = os.stat(stamp).st_mtime
    except OSError:
        return False
    deps = deps_of(depfile)
    if not deps:
        return False
    try:
        return all(os.stat(d).st_mtime <= done for d in deps)
    except OSError:
        return False


def check(entry, compiler, state):
    source = entry["file"]
    name = hashlib.sha1(source.encode()).hexdigest()[:16]
    depfile = os.path.join(state, name + ".d")
    stamp = os.path.join(state, name + ".ok")
    cmd = clang_command(entry, compiler, depfile)
    key = "\0".join(cmd)
    if up_to_date(stamp, depfile, key):
        return source, True, ""
    try:
        os.unlink(stamp)
    except OSError:
        pass
    r = subprocess.run(cmd, cwd=entry.get("directory", "."), capture_output=True, text=True, errors="replace")
    if r.returncode == 0 and not r.stderr.strip():
        with open(stamp, "w", encoding="utf-8") as f:
            f.write(key)
        return source, True, ""
    return source, False, r.stderr or "clang exited with %d\n" % r.returncode


def main(argv):
    build, jobs = parse_args(argv)
    db = os.path.join(build, "compile_commands.json")
    try:
        with open(db, encoding="utf-8") as f:
            entries = json.load(f)
    except OSError:
        print("clang-syntax: no %s (configure the build first)" % db, file=sys.stderr)
        return 2
    compiler = shutil.which("clang++")
    if not compiler:
        print("clang-syntax: clang++ is not installed (scripts/deps.sh --test)", file=sys.stderr)
        return 2
    state = os.path.abspath(os.path.join(build, "clang-syntax"))
    os.makedirs(state, exist_ok=True)
    seen, todo = set(), []
    for e in entries:
        if e["file"].endswith((".cpp", ".cc", ".cxx")) and e["file"] not in seen:
            seen.add(e["file"])
            todo.append(e)
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, ok, report in pool.map(lambda e: check(e, compiler, state), todo):
            if not ok:
                failed += 1
                sys.stderr.write(report)
    if failed:
        print("clang-syntax: %d of %d files have clang warnings or errors" % (failed, len(todo)), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
