## -*- texinfo -*-
## @deftypefn  {} {@var{specialization} =} sfprivate ("get_sfun_block_specialization", @var{handle}, @var{flag})
## @deftypefnx {} {[@var{machine}, @var{chart}] =} sfprivate ("get_machine_and_chart_file_number", @var{handle})
## @deftypefnx {} {@var{high} =} sfprivate ("chart_simctx_raw2high", @var{handle}, @var{raw}, @var{info})
## @deftypefnx {} {@var{raw} =} sfprivate ("chart_simctx_high2raw", @var{handle}, @var{high}, @var{info})
## @deftypefnx {} {} sfprivate ("quarvelin_register_block", @var{handle}, @var{machine}, @var{chart}, @var{specialization})
## @deftypefnx {} {} sfprivate ("quarvelin_unregister_block", @var{handle})
## Stateflow's private functions, as far as the module Quarvelin asks them.
##
## The block look-ups answer from the blocks that the host registered by their handles:
## the chart's specialization text, and the machine name and chart file number.
##
## A chart's SimState travels as a raw N-by-1 cell array, described by the SimState info
## (a struct whose field @qcode{"varInfo"} names the N data).  Its high form is a 1-by-1
## struct with one field per datum, named as the info names it, holding the datum's value.
## @end deftypefn

function varargout = sfprivate (command, varargin)
  persistent blocks = struct ("handle", {}, "machine", {}, "chart", {}, "specialization", {});
  if (nargin < 1 || ! ischar (command))
    fail ("sfprivate: the first argument must be a command text.");
  endif
  varargout = {};
  switch (command)
    case "get_sfun_block_specialization"
      if (numel (varargin) < 1)
        fail (["sfprivate " command " needs a block handle."]);
      endif
      block = block_of (blocks, varargin{1}, command);
      if (numel (varargin) >= 2)
        scalar_argument (varargin{2}, "specialization flag");
      endif
      varargout{1} = block.specialization;
    case "get_machine_and_chart_file_number"
      if (numel (varargin) < 1)
        fail (["sfprivate " command " needs a block handle."]);
      endif
      block = block_of (blocks, varargin{1}, command);
      varargout = {block.machine, block.chart};
    case "chart_simctx_raw2high"
      if (numel (varargin) < 3)
        fail (["sfprivate " command " needs a handle, a raw state and an info."]);
      endif
      varargout{1} = raw2high (command, varargin{:});
    case "chart_simctx_high2raw"
      if (numel (varargin) < 3)
        fail (["sfprivate " command " needs a handle, a high state and an info."]);
      endif
      varargout{1} = high2raw (command, varargin{:});
    case "quarvelin_register_block"
      ## the host's own: the answers of the look-ups for one block
      if (numel (varargin) < 4)
        fail (["sfprivate " command " needs a handle, a machine, a chart and a specialization."]);
      endif
      handle = scalar_argument (varargin{1}, "block handle");
      blocks([blocks.handle] == handle) = [];
      blocks(end+1) = struct ("handle", handle, "machine", text_argument (varargin{2}, "machine name"),
                              "chart", scalar_argument (varargin{3}, "chart file number"),
                              "specialization", text_argument (varargin{4}, "specialization"));
    case "quarvelin_unregister_block"
      if (numel (varargin) < 1)
        fail (["sfprivate " command " needs a block handle."]);
      endif
      blocks([blocks.handle] == scalar_argument (varargin{1}, "block handle")) = [];
    otherwise
      fail (sprintf ("sfprivate: unknown command '%s'.", command));
  endswitch
endfunction

function block = block_of (blocks, handle, command)
  value = scalar_argument (handle, "block handle");
  found = find ([blocks.handle] == value, 1);
  if (isempty (found))
    fail (sprintf ("sfprivate %s: no block has the handle %f.", command, value));
  endif
  block = blocks(found);
endfunction

## the raw N-by-1 cell as a 1-by-1 struct, one field per datum
function high = raw2high (command, handle, raw, info)
  scalar_argument (handle, "block handle");
  names = var_info_names (info, command);
  if (! iscell (raw) || ndims (raw) != 2 || columns (raw) != 1 || rows (raw) != numel (names))
    fail (sprintf ("sfprivate %s: the raw state must be a %d-by-1 cell array.", command,
                   numel (names)));
  endif
  high = cell2struct (raw, names(:), 1);
  if (isempty (names))
    high = struct ();
  endif
endfunction

## the raw N-by-1 cell that raw2high made `high` of
function raw = high2raw (command, handle, high, info)
  scalar_argument (handle, "block handle");
  names = var_info_names (info, command);
  if (! isstruct (high) || numel (high) != 1)
    fail (sprintf ("sfprivate %s: the high state must be a 1-by-1 struct.", command));
  endif
  if (numfields (high) != numel (names))
    fail (sprintf ("sfprivate %s: the high state has %d fields, the info describes %d.",
                   command, numfields (high), numel (names)));
  endif
  raw = cell (numel (names), 1);
  for k = 1:numel (names)
    if (! isfield (high, names{k}))
      fail (sprintf ("sfprivate %s: the high state has no field '%s'.", command, names{k}));
    endif
    raw{k} = high.(names{k});
  endfor
endfunction

## the datum names of a SimState info: info.varInfo(k).name, usable as field names, distinct
function names = var_info_names (info, command)
  if (! isstruct (info) || numel (info) != 1)
    fail (sprintf ("sfprivate %s: the SimState info must be a 1-by-1 struct.", command));
  endif
  if (! isfield (info, "varInfo") || ! isstruct (info.varInfo))
    fail (sprintf ("sfprivate %s: the SimState info has no struct field 'varInfo'.", command));
  endif
  names = cell (1, numel (info.varInfo));
  for k = 1:numel (info.varInfo)
    if (! isfield (info.varInfo, "name") || ! ischar (info.varInfo(k).name))
      fail (sprintf ("sfprivate %s: varInfo(%d).name is not text.", command, k));
    endif
    name = info.varInfo(k).name(:)';
    if (numel (name) > 63 || isempty (regexp (name, '^[A-Za-z][A-Za-z0-9_]*$', "once")))
      fail (sprintf ("sfprivate %s: '%s' is not a valid datum name.", command, name));
    endif
    if (any (strcmp (names(1:k-1), name)))
      fail (sprintf ("sfprivate %s: the datum name '%s' appears twice.", command, name));
    endif
    names{k} = name;
  endfor
endfunction

function fail (text)
  error ("sfprivate:argument", "%s", text);
endfunction

function text = text_argument (value, what)
  if (! ischar (value))
    error ("sf:argument", "The %s must be text.", what);
  endif
  text = value(:)';
endfunction

function value = scalar_argument (value, what)
  if (! ((isnumeric (value) || islogical (value)) && isreal (value) && numel (value) == 1))
    error ("sf:argument", "The %s must be a real scalar.", what);
  endif
  value = double (value);
endfunction
