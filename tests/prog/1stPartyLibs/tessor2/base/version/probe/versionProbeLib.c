/* A shared library that carries nothing but a version stamp. */
int vn_version_probe_lib(void)
{
  return 1;
}
