# SPDX-License-Identifier: MIT
"""The documentation that users read: the Python examples of README.md and
docs/python.md and the docstrings' examples run as written, help() covers
every function, and the type stub declares what the module has."""
import ast
import doctest
import os
import pydoc
import re
import shutil

import pytest

import skelvane

ROOT = os.environ.get("SKELVANE_SOURCE_DIR",
                      os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))


def python_blocks(name):
    """The ```python blocks of a documentation file, in order."""
    with open(os.path.join(ROOT, name), encoding="utf-8") as f:
        return re.findall(r"```python\n(.*?)```", f.read(), re.S)


def run_examples(text, name, globs):
    test = doctest.DocTestParser().get_doctest(text, globs, name, name, 0)
    assert test.examples, f"{name} holds no examples"
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test)
    result = runner.summarize(verbose=False)
    assert result.failed == 0, f"{result.failed} of {result.attempted} examples of {name} failed"


@pytest.mark.parametrize("name", ["README.md", "docs/python.md"])
def test_documented_examples_run_as_written(name, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # the examples may write files
    blocks = [b for b in python_blocks(name) if "quorril-cli" not in b]
    assert blocks, f"{name} holds no Python examples"
    run_examples("\n".join(blocks), name, {})


def test_documented_examples_with_the_command_line_run_as_written(tmp_path, monkeypatch):
    # All of docs/python.md in order, its examples that run quorril-cli too:
    # the program of the build (SKELVANE_CLI) first on PATH, else an
    # installed one.
    program = os.environ.get("SKELVANE_CLI")
    if program:
        monkeypatch.setenv("PATH", os.path.dirname(program) + os.pathsep + os.environ["PATH"])
    if not shutil.which("quorril-cli"):
        pytest.skip("no quorril-cli: neither SKELVANE_CLI nor one on PATH")
    monkeypatch.chdir(tmp_path)
    blocks = python_blocks("docs/python.md")
    assert any("quorril-cli" in b for b in blocks)
    run_examples("\n".join(blocks), "docs/python.md", {})


def test_docstring_examples_run_as_written():
    for name in skelvane.__all__:
        function = getattr(skelvane, name)
        assert function.__doc__.startswith(name + "("), name  # its signature first
        if ">>>" in function.__doc__:
            run_examples(function.__doc__, name, {name: function})


def test_help_shows_the_module_and_every_function():
    text = pydoc.render_doc(skelvane, renderer=pydoc.plaintext)
    assert "n-bit groups, masks and padding" in text
    for name in skelvane.__all__:
        assert getattr(skelvane, name).__doc__.splitlines()[0] in text


def parameters(function):
    """A function definition's parameters: names and defaults, positional
    and keyword-only, without the annotations."""
    args = function.args
    positional = [a.arg for a in args.args]
    defaults = [None] * (len(positional) - len(args.defaults)) + args.defaults
    value = lambda node: "(required)" if node is None else ast.literal_eval(node)
    return ([(name, value(d)) for name, d in zip(positional, defaults)],
            [(a.arg, value(d)) for a, d in zip(args.kwonlyargs, args.kw_defaults)])


def stub_signatures():
    """The stub's functions, and its classes as their __init__ without
    self, and each class's methods as "Class.method" without self."""
    path = os.path.join(os.path.dirname(skelvane.__file__), "__init__.pyi")
    with open(path, encoding="utf-8") as f:
        body = ast.parse(f.read()).body
    found = {node.name: node for node in body if isinstance(node, ast.FunctionDef)}
    for node in body:
        if isinstance(node, ast.ClassDef):
            for method in node.body:
                if isinstance(method, ast.FunctionDef) and not method.name.startswith("__exit"):
                    method.args.args = method.args.args[1:]
                    name = node.name if method.name == "__init__" else f"{node.name}.{method.name}"
                    if not method.name.startswith("__") or method.name == "__init__":
                        found[name] = method
    return found


def test_the_stub_declares_the_module_as_it_is():
    stub = stub_signatures()
    assert sorted(n for n in stub if "." not in n) == sorted(skelvane.__all__)
    for name, node in stub.items():
        # The docstring's first line is the signature as help() shows it.
        documented = eval(f"skelvane.{name}").__doc__.splitlines()[0]
        signature = ast.parse(f"def {documented.split(' -> ')[0]}: ...").body[0]
        assert parameters(signature) == parameters(node), name
