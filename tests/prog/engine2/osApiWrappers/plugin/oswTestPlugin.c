// Loaded at run time by the dynamic-library tests.
int osw_plugin_answer(void)
{
  return 42;
}
