## The machine commands of Quarvelin_sfun.mex from the Octave prompt: check sums of every
## kind, the autoinheritance information of both charts, the resolved-functions information,
## the empty answers, the calls that no handler takes, and the unlock.

function test_commands ()
  check_sums ();
  autoinheritance_info ();
  resolved_functions_info ();
  empty_answers ();
  unsuccessful_commands ();
  debugger_commands ();
  unlock ();
  printf ("test_commands: all passed\n");
endfunction

function check_sums ()
  c2 = [1438067201 1608888574 11814766 2015744724];
  c3 = [2417197405 822560610 330940192 488982940];
  cases = {
    {},                         [4050858978 365811183 3260325278 2647804772]
    {5},                        [4050858978 365811183 3260325278 2647804772]
    {"machine"},                [750154354 2063987229 2260629992 4142923193]
    {"exportedFcn"},            [0 0 0 0]
    {"makefile"},               [3072666311 4021799717 221006345 2718908948]
    {"target"},                 [3564696471 678668628 1090454852 3896867807]
    {"chart", 2},               c2
    {"chart", 3},               c3
    {"chart", 2.9},             c2   # the chart file number is truncated
    {"chart", 3.5},             c3
    {"chart", 7},               [0 0 0 0]
    {"chart", 0},               [0 0 0 0]
  };
  for k = 1:rows (cases)
    answer = Quarvelin_sfun ("sf_get_check_sum", cases{k, 1}{:});
    check (class (answer), "double", describe ("sf_get_check_sum", cases{k, 1}));
    assert (isreal (answer) && ! issparse (answer));
    assert (answer, cases{k, 2}, 0);
  endfor
  ## an answer given to ans when no result is asked for
  Quarvelin_sfun ("sf_get_check_sum", "machine");
  assert (ans, [750154354 2063987229 2260629992 4142923193]);
endfunction

function autoinheritance_info ()
  charts = {
    2, "3tn5ZQS20tf3AyB29oPFhE", {[4 1], [1 1], [1 1]}, 7, {[4 1]}
    3, "gfjKFT2jSYidbsOEhkZfkB", {[4 1], [2 1], [2 1], [2 1], [2 1]}, 8, {[1 1], [1 1], [2 1]}
  };
  for k = 1:rows (charts)
    [number, checksum, inputs, parameter_count, outputs] = charts{k, :};
    info = Quarvelin_sfun ("get_autoinheritance_info", "Quarvelin", number, checksum);
    what = sprintf ("autoinheritance info of chart %d", number);
    assert (isstruct (info) && isequal (size (info), [1 1]), what);
    assert (fieldnames (info)', {"checksum", "inputs", "parameters", "outputs", "locals"});
    assert (info.checksum, checksum);
    check_ports (info.inputs, inputs, [what " inputs"]);
    check_ports (info.parameters, repmat ({[1 1]}, 1, parameter_count), [what " parameters"]);
    check_ports (info.outputs, outputs, [what " outputs"]);
    assert (class (info.locals), "double");
    assert (size (info.locals), [0 0]);
  endfor
endfunction

function check_ports (ports, sizes, what)
  assert (isstruct (ports), what);
  check (size (ports), [1 numel(sizes)], what);
  check (fieldnames (ports)', {"size", "type", "complexity"}, what);
  for p = 1:numel (sizes)
    element = ports(p);
    assert (class (element.size), "double");
    assert (element.size, sizes{p}, 0);
    assert (isstruct (element.type) && isequal (size (element.type), [1 1]));
    assert (fieldnames (element.type)', {"base", "fixpt"});
    assert (element.type.base, 10);
    assert (class (element.type.base), "double");
    assert (class (element.type.fixpt), "double");
    assert (size (element.type.fixpt), [0 0]);
    assert (element.complexity, 0);
    assert (class (element.complexity), "double");
  endfor
endfunction

function resolved_functions_info ()
  names_c2 = strsplit (["sign eml_scalar_sign mtimes cos eml_scalar_cos sin eml_scalar_sin ", ...
    "mpower power eml_scalar_eg eml_scalexp_alloc floor eml_scalar_floor mldivide eml_lusolve ", ...
    "eml_index_class eml_index_class eml_xgetrf eml_lapack_xgetrf eml_matlab_zgetrf realmin ", ...
    "eml_realmin eml_float_model eps eml_is_float_class eml_eps eml_float_model min ", ...
    "eml_min_or_max eml_scalar_eg eml_scalexp_alloc eml_index_class eml_scalar_eg colon floor ", ...
    "intmin intmax intmin intmax eml_isa_uint eml_unsigned_class eml_index_class ", ...
    "eml_index_class intmax eml_isa_uint eml_index_plus eml_index_class ", ...
    "eml_int_forloop_overflow_check intmax eml_index_class eml_index_plus ", ...
    "eml_int_forloop_overflow_check eml_index_minus eml_index_class eml_index_minus ", ...
    "eml_index_times eml_index_class eml_index_plus eml_ixamax eml_blas_inline length ", ...
    "eml_index_class eml_index_class eml_refblas_ixamax eml_index_class eml_xcabs1 abs ", ...
    "eml_scalar_abs eml_int_forloop_overflow_check eml_index_plus eml_xswap eml_blas_inline ", ...
    "eml_index_class eml_refblas_xswap eml_index_class abs eml_scalar_abs ", ...
    "eml_int_forloop_overflow_check eml_index_plus eml_div eml_xgeru eml_blas_inline eml_xger ", ...
    "eml_blas_inline intmax min eml_scalar_eg eml_scalexp_alloc eml_scalar_eg mtimes ", ...
    "eml_index_class eml_refblas_xger eml_refblas_xgerx eml_index_class abs eml_index_minus ", ...
    "eml_int_forloop_overflow_check eml_index_plus eml_index_plus eml_warning eml_scalar_eg ", ...
    "eml_int_forloop_overflow_check eml_xtrsm eml_blas_inline mtimes eml_index_class ", ...
    "eml_scalar_eg eml_refblas_xtrsm eml_scalar_eg eml_index_minus eml_index_class ", ...
    "eml_index_times eml_index_plus eml_int_forloop_overflow_check eml_index_plus intmin ", ...
    "eml_div abs"], " ");
  names_c3 = strsplit (["eye eml_assert_valid_size_arg isinf mtimes eml_index_class intmax ", ...
    "eml_is_float_class min eml_min_or_max eml_scalar_eg eml_scalexp_alloc eml_index_class ", ...
    "eml_scalar_eg eml_index_class eml_int_forloop_overflow_check intmax mtimes ", ...
    "eml_index_class eml_scalar_eg eml_xgemm eml_blas_inline mtimes eml_index_class ", ...
    "eml_scalar_eg eml_refblas_xgemm sign eml_scalar_sign cos eml_scalar_cos sin ", ...
    "eml_scalar_sin mpower power eml_scalar_eg eml_scalexp_alloc floor eml_scalar_floor ", ...
    "mldivide eml_lusolve eml_index_class eml_index_class eml_xgetrf eml_lapack_xgetrf ", ...
    "eml_matlab_zgetrf realmin eml_realmin eml_float_model eps eml_is_float_class eml_eps ", ...
    "eml_float_model min eml_scalar_eg eml_scalexp_alloc eml_scalar_eg colon floor intmin ", ...
    "intmax intmin intmax eml_isa_uint eml_unsigned_class eml_index_class eml_index_class ", ...
    "intmax eml_isa_uint eml_index_plus eml_index_class eml_int_forloop_overflow_check ", ...
    "eml_index_class eml_index_plus eml_int_forloop_overflow_check eml_index_minus ", ...
    "eml_index_class eml_index_minus eml_index_times eml_index_class eml_index_plus ", ...
    "eml_ixamax eml_blas_inline length eml_index_class eml_index_class eml_refblas_ixamax ", ...
    "eml_index_class eml_xcabs1 abs eml_scalar_abs eml_int_forloop_overflow_check ", ...
    "eml_index_plus eml_xswap eml_blas_inline eml_index_class eml_refblas_xswap ", ...
    "eml_index_class abs eml_scalar_abs eml_int_forloop_overflow_check eml_index_plus ", ...
    "eml_div eml_xgeru eml_blas_inline eml_xger eml_blas_inline intmax min mtimes ", ...
    "eml_index_class eml_refblas_xger eml_refblas_xgerx eml_index_class abs eml_index_minus ", ...
    "eml_int_forloop_overflow_check eml_index_plus eml_index_plus eml_warning eml_scalar_eg ", ...
    "eml_int_forloop_overflow_check eml_xtrsm eml_blas_inline mtimes eml_index_class ", ...
    "eml_scalar_eg eml_refblas_xtrsm eml_scalar_eg eml_index_minus eml_index_class ", ...
    "eml_index_times eml_index_plus eml_int_forloop_overflow_check eml_index_plus intmin ", ...
    "eml_div abs"], " ");
  assert (numel (names_c2), 118);
  assert (numel (names_c3), 136);

  lib = "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/";
  ## the calls made by the charts' own code: name, resolved file, fileTimeLo, mFileTimeLo,
  ## row in c2 (0: none), row in c3
  telling = {
    "eye",      "elmat/eye.m",      1286818688, 0,          0,   1
    "mtimes",   "ops/mtimes.m",     1289519692, 0,          3,   17
    "sign",     "elfun/sign.m",     1286818750, 0,          1,   26
    "cos",      "elfun/cos.m",      1286818706, 0,          4,   28
    "sin",      "elfun/sin.m",      1286818750, 0,          6,   30
    "mpower",   "ops/mpower.m",     1286818842, 0,          8,   32
    "mldivide", "ops/mldivide.p",   1342810944, 1319729966, 14,  38
    "abs",      "elfun/abs.m",      1286818694, 0,          118, 136
  };
  fields = {"context", "name", "dominantType", "resolved", ...
            "fileTimeLo", "fileTimeHi", "mFileTimeLo", "mFileTimeHi"};
  charts = {2, names_c2, 5; 3, names_c3, 6};
  for k = 1:rows (charts)
    [number, names, column] = charts{k, :};
    info = Quarvelin_sfun ("get_eml_resolved_functions_info", "Quarvelin", number);
    what = sprintf ("resolved functions of chart %d", number);
    assert (isstruct (info), what);
    check (size (info), [numel(names) 1], what);
    check (fieldnames (info)', fields, what);
    check ({info.name}, names, what);
    for r = 1:numel (info)
      row = info(r);
      for f = {"context", "name", "dominantType", "resolved"}
        value = row.(f{1});
        assert (ischar (value) && (isempty (value) || rows (value) == 1),
                sprintf ("%s row %d: %s is not a char row", what, r, f{1}));
      endfor
      for f = fields(5:8)
        assert (class (row.(f{1})), "uint32");
        assert (size (row.(f{1})), [1 1]);
      endfor
      assert (any (strcmp (row.dominantType, {"double", "char", "coder.internal.indexInt", ""})));
      assert (strncmp (row.resolved, lib, numel (lib)), sprintf ("%s row %d", what, r));
      assert (isempty (row.context) || strncmp (row.context, lib, numel (lib)));
      ## only the mldivide row carries a second time stamp, and only it resolves to a .p file
      is_p = numel (row.resolved) > 2 && strcmp (row.resolved(end-1:end), ".p");
      assert (is_p == strcmp (row.name, "mldivide"), sprintf ("%s row %d", what, r));
      if (! is_p)
        assert (row.mFileTimeLo, uint32 (0));
        assert (row.mFileTimeHi, uint32 (0));
        assert (strcmp (row.resolved(end-1:end), ".m"));
      endif
    endfor
    for t = 1:rows (telling)
      r = telling{t, column};
      if (r == 0)
        continue;
      endif
      row = info(r);
      what_row = sprintf ("%s row %d", what, r);
      check (row.name, telling{t, 1}, what_row);
      check (row.context, char (zeros (1, 0)), what_row);   # a 1-by-0 char row
      check (row.dominantType, "double", what_row);
      check (row.resolved, [lib telling{t, 2}], what_row);
      check (row.fileTimeLo, uint32 (telling{t, 3}), what_row);
      check (row.fileTimeHi, uint32 (0), what_row);
      check (row.mFileTimeLo, uint32 (telling{t, 4}), what_row);
      check (row.mFileTimeHi, uint32 (0), what_row);
    endfor
  endfor
endfunction

function empty_answers ()
  calls = {
    {"get_autoinheritance_info", "Quarvelin", 2, "gfjKFT2jSYidbsOEhkZfkB"}   # c3's text for c2
    {"get_autoinheritance_info", "Quarvelin", 3, "3tn5ZQS20tf3AyB29oPFhE"}
    {"get_autoinheritance_info", "Quarvelin", 7, "3tn5ZQS20tf3AyB29oPFhE"}
    {"get_autoinheritance_info", "Quarvelin", 2, ""}
    {"get_eml_resolved_functions_info", "Quarvelin", 7}
    {"get_eml_resolved_functions_info", "Quarvelin", 0}
  };
  for k = 1:numel (calls)
    answer = Quarvelin_sfun (calls{k}{:});
    check (class (answer), "double", describe (calls{k}{1}, calls{k}(2:end)));
    check (size (answer), [0 0], describe (calls{k}{1}, calls{k}(2:end)));
  endfor
endfunction

function unsuccessful_commands ()
  calls = {
    {}
    {5}
    {"no_such_command"}
    {"sf_get_check_sum", "chart"}          # "chart" needs exactly three arguments
    {"sf_get_check_sum", "chart", 2, 4}
    {"sf_get_check_sum", "no_such_kind"}
    {"get_autoinheritance_info", "Quarvelin", 2}
    {"get_autoinheritance_info", "Other", 2, "3tn5ZQS20tf3AyB29oPFhE"}
    {"get_autoinheritance_info", 5, 2, "3tn5ZQS20tf3AyB29oPFhE"}
    {"get_eml_resolved_functions_info", "Quarvelin"}
    {"get_eml_resolved_functions_info", "Other", 2}
    {"get_eml_resolved_functions_info", 5, 2}
  };
  for k = 1:numel (calls)
    failed = false;
    try
      Quarvelin_sfun (calls{k}{:});
    catch err
      failed = true;
      check (err.message, "Unsuccessful command.", describe ("", calls{k}));
      assert (err.identifier, "");
    end_try_catch
    assert (failed, ["no error from " describe("", calls{k})]);
    assert (lasterr (), "Unsuccessful command.");
  endfor
endfunction

## The "sf_debug_api" family belongs to the debugger run-time bound into the MEX file (the
## reference host's): it takes every call whose first argument is "sf_debug_api".
function debugger_commands ()
  check (Quarvelin_sfun ("sf_debug_api", "status"), "sf_debug_api: status", "sf_debug_api status");
  check (Quarvelin_sfun ("sf_debug_api"), "sf_debug_api: ", "sf_debug_api alone");
  ## no machine is registered outside a simulation: no datum to show
  answer = Quarvelin_sfun ("sf_debug_api", "get_data", 1, 1, 1);
  check (class (answer), "double", "sf_debug_api get_data");
  check (size (answer), [0 0], "sf_debug_api get_data");
endfunction

function unlock ()
  assert (! mislocked ("Quarvelin_sfun"));
  Quarvelin_sfun ("sf_mex_unlock");
  assert (! mislocked ("Quarvelin_sfun"));
  ## the unlock answers nothing
  failed = false;
  try
    answer = Quarvelin_sfun ("sf_mex_unlock");
  catch
    failed = true;
  end_try_catch
  assert (failed, "sf_mex_unlock gave an answer");
  assert (exist ("Quarvelin_sfun"), 3);
endfunction

## assert's comparison, with `what` in front of its report
function check (observed, expected, what)
  try
    assert (observed, expected);
  catch err
    error ("%s: %s", what, err.message);
  end_try_catch
endfunction

function text = describe (command, args)
  parts = cellfun (@(a) disp_value (a), args, "UniformOutput", false);
  text = strjoin ([{command}, parts], " ");
endfunction

function text = disp_value (value)
  if (ischar (value))
    text = ["'" value "'"];
  else
    text = mat2str (value);
  endif
endfunction
