-- A script that succeeds: output on stdout, arguments in `arg` and as varargs.
print("args", arg[1], ..., #arg)
print(vec3_const(1, 2, 3) * 2)
