# Runs every unity translation unit of a build folder with -fsyntax-only and prints the clash errors.
import concurrent.futures, json, os, re, shlex, subprocess, sys
build = sys.argv[1]; only = sys.argv[2] if len(sys.argv) > 2 else ''
cc = json.load(open(os.path.join(build, 'compile_commands.json')))
units = [e for e in cc if '/Unity/' in e['file'] and only in e['file']]
def run(e):
    a = shlex.split(e['command'])
    i = a.index('-o'); del a[i:i+2]
    a = [x for x in a if x not in ('-c', '-MD')]
    j = a.index('-MT') if '-MT' in a else None
    if j is not None: del a[j:j+2]
    j = a.index('-MF') if '-MF' in a else None
    if j is not None: del a[j:j+2]
    a += ['-fsyntax-only', '-fmax-errors=0']
    a = [x for x in a if x not in ('/usr/bin/ccache',)]
    r = subprocess.run(a, cwd=e['directory'], capture_output=True, text=True)
    return e['file'], r.returncode, r.stderr
out = []
with concurrent.futures.ThreadPoolExecutor(int(os.environ.get('JOBS', '4'))) as p:
    for f, rc, err in p.map(run, units):
        errs = [l for l in err.splitlines() if ' error: ' in l]
        print('%s %s %d errors' % ('ok' if rc == 0 else 'FAIL', f.replace(build + '/', ''), len(errs)), flush=True)
        out.append((f, err))
with open(os.path.join(build, 'syntax.log'), 'w') as o:
    for f, err in out: o.write('=== %s\n%s\n' % (f, err))
