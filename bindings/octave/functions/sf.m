## -*- texinfo -*-
## @deftypefn  {} {@var{s} =} sf ("mxDecode", @var{text})
## @deftypefnx {} {@var{info} =} sf ("Private", "preload_infomatman_for_rtw_optimization_info", @var{machine}, @var{machine})
## @deftypefnx {} {@var{answer} =} sf ("Private", "rtw_optimization_info", @var{info}, @var{chart}, @var{key}, @var{property})
## @deftypefnx {} {} sf ("RegisterMachineParentedDataDwork", @var{holder}, @var{varinfo})
## Stateflow's MATLAB side, as far as the module Quarvelin asks it.
##
## @code{"mxDecode"} turns an encoded-array text into the struct array it describes:
## the header @qcode{"100 "}, @qcode{"S"} and the size (@qcode{"1x2"}), the quoted field
## names separated by commas, then the elements, each a list of values in field order, every
## value followed by a comma; a value is a number @qcode{"M[@dots{}]"} or a text
## @qcode{"T\"@dots{}\""}.  Fields at the end of an element that get no value stay empty.
##
## @code{"Private"} answers the code-generation optimization queries: the optimization
## information of a machine (a struct naming it) and, for a chart, 0 for the properties
## that are numbers and an empty matrix for those that are lists.
## @code{"RegisterMachineParentedDataDwork"} takes the registration and answers nothing.
## @end deftypefn

function varargout = sf (command, varargin)
  if (nargin < 1 || ! ischar (command))
    error ("sf:command", "sf: the first argument must be a command text.");
  endif
  switch (command)
    case "mxDecode"
      if (numel (varargin) < 1)
        error ("sf:mxDecode", "sf mxDecode needs the encoded text.");
      endif
      [decoded, reason] = decode (text_argument (varargin{1}, "encoded text"));
      if (! isempty (reason))
        error ("sf:mxDecode", "sf mxDecode: malformed encoded array: %s.", reason);
      endif
      varargout{1} = decoded;
    case "Private"
      varargout = optimization (varargin{:});
    case "RegisterMachineParentedDataDwork"
      register_dwork (varargin{:});
      varargout = {};
    otherwise
      error ("sf:command", "sf: unknown command '%s'.", command);
  endswitch
endfunction

## --- the optimization information

function answer = optimization (command, varargin)
  if (nargin < 1)
    error ("sf:Private", "sf Private needs a command.");
  endif
  switch (text_argument (command, "Private command"))
    case "preload_infomatman_for_rtw_optimization_info"
      if (numel (varargin) < 2)
        error ("sf:Private",
               "preload_infomatman_for_rtw_optimization_info needs two machine names.");
      endif
      machine = text_argument (varargin{1}, "machine name");
      text_argument (varargin{2}, "machine name");
      answer = {struct("machineName", machine)};
    case "rtw_optimization_info"
      if (numel (varargin) < 4)
        error ("sf:Private", ["rtw_optimization_info needs the info, a chart number, ", ...
                              "a chart key and a property."]);
      endif
      scalar_argument (varargin{2}, "chart file number");
      text_argument (varargin{3}, "chart key");
      property = text_argument (varargin{4}, "property");
      switch (property)
        case {"chart_inlinable", "RTWCG", "gatewayCannotBeInlinedMultipleTimes"}
          answer = {0};
        case {"expressionable_inputs", "reusable_outputs", "dworkInfo", ...
              "machineDataVarInfo", "requiredStackSize"}
          answer = {[]};
        otherwise
          error ("sf:Private", "rtw_optimization_info: unknown property '%s'.", property);
      endswitch
    otherwise
      error ("sf:Private", "sf Private: unknown command '%s'.", command);
  endswitch
endfunction

function register_dwork (holder, varinfo)
  if (nargin < 2)
    error ("sf:RegisterMachineParentedDataDwork",
           "RegisterMachineParentedDataDwork needs the block pointer and the data info.");
  endif
  if (! isstruct (holder) || isempty (holder) || ! isfield (holder, "ptr"))
    error ("sf:RegisterMachineParentedDataDwork", ["RegisterMachineParentedDataDwork: ", ...
           "the first argument must be a struct with a field 'ptr'."]);
  endif
endfunction

## --- the encoded-array decoder

## The struct array that `text` describes, or [] and the reason (what was expected where).
function [decoded, reason] = decode (text)
  decoded = [];
  reader = struct ("text", text, "position", 1, "reason", "");
  [reader, ok] = expect_word (reader, "100 ", "the header \"100 \"");
  ok = ok && peek (reader, "S");
  if (! ok)
    reader = fail_at (reader, "'S' and the size");
  else
    reader.position += 1;
    [reader, rows, ok] = read_size (reader, "the number of rows");
    if (ok && peek (reader, "x"))
      reader.position += 1;
      [reader, columns, ok] = read_size (reader, "the number of columns");
    elseif (ok)
      reader = fail_at (reader, "'x' in the size");
      ok = false;
    endif
  endif
  if (ok)
    [reader, fields, ok] = field_names (reader);
  endif
  if (ok)
    [reader, elements, ok] = read_elements (reader, rows * columns, numel (fields));
  endif
  if (ok && reader.position <= numel (reader.text))
    reader = fail_at (reader, "the end of the text");
    ok = false;
  endif
  reason = reader.reason;
  if (! ok)
    return;
  endif
  if (isempty (fields))
    decoded = repmat (struct (), rows, columns);
  else
    decoded = repmat (cell2struct (cell (numel (fields), 1), fields(:), 1), rows, columns);
  endif
  for k = 1:numel (elements)
    values = elements{k};
    for f = 1:numel (values)
      decoded(k).(fields{f}) = values{f};
    endfor
  endfor
endfunction

function reader = fail_at (reader, what)
  if (isempty (reader.reason))
    reader.reason = sprintf ("expected %s at position %d", what, reader.position);
  endif
endfunction

function yes = peek (reader, c)
  yes = reader.position <= numel (reader.text) && reader.text(reader.position) == c;
endfunction

function [reader, ok] = expect (reader, c, what)
  ok = peek (reader, c);
  if (ok)
    reader.position += 1;
  else
    reader = fail_at (reader, what);
  endif
endfunction

function [reader, ok] = expect_word (reader, word, what)
  last = reader.position + numel (word) - 1;
  ok = last <= numel (reader.text) && strcmp (reader.text(reader.position:last), word);
  if (ok)
    reader.position = last + 1;
  else
    reader = fail_at (reader, what);
  endif
endfunction

## one to nine decimal digits
function [reader, value, ok] = read_size (reader, what)
  value = 0;
  start = reader.position;
  stop = start;
  while (stop <= numel (reader.text) && isdigit (reader.text(stop)))
    stop += 1;
  endwhile
  ok = stop > start && stop - start <= 9;
  if (ok)
    value = str2double (reader.text(start:stop-1));
    reader.position = stop;
  else
    reader = fail_at (reader, what);
  endif
endfunction

## 'name' (',' 'name')*, or nothing before the elements
function [reader, fields, ok] = field_names (reader)
  fields = {};
  ok = true;
  if (peek (reader, "{"))
    return;
  endif
  while (true)
    [reader, ok] = expect (reader, "'", "a quoted field name");
    if (! ok)
      return;
    endif
    start = reader.position;
    stop = start;
    while (stop <= numel (reader.text) && reader.text(stop) != "'")
      stop += 1;
    endwhile
    if (stop > numel (reader.text))
      reader.position = stop;
      reader = fail_at (reader, "the closing quote of a field name");
      ok = false;
      return;
    endif
    name = reader.text(start:stop-1);
    if (! valid_name (name))
      reader = fail_at (reader, "a valid field name");
      ok = false;
      return;
    endif
    if (any (strcmp (fields, name)))
      reader = fail_at (reader, "a field name not given before");
      ok = false;
      return;
    endif
    fields{end+1} = name;
    reader.position = stop + 1;
    if (! peek (reader, ","))
      return;
    endif
    reader.position += 1;
  endwhile
endfunction

## '{' element (',' element)* '}' with exactly `count` elements
function [reader, elements, ok] = read_elements (reader, count, field_count)
  elements = {};
  [reader, ok] = expect (reader, "{", "'{' opening the elements");
  if (! ok)
    return;
  endif
  if (! peek (reader, "}"))
    while (true)
      [reader, values, ok] = read_element (reader, field_count);
      if (! ok)
        return;
      endif
      elements{end+1} = values;
      if (! peek (reader, ","))
        break;
      endif
      reader.position += 1;
    endwhile
  endif
  [reader, ok] = expect (reader, "}", "'}' closing the elements");
  if (ok && numel (elements) != count)
    reader = fail_at (reader, sprintf ("%d elements, not %d", count, numel (elements)));
    ok = false;
  endif
endfunction

## '{' (value ',')* '}' with at most one value per field
function [reader, values, ok] = read_element (reader, field_count)
  values = {};
  [reader, ok] = expect (reader, "{", "'{' opening an element");
  while (ok && ! peek (reader, "}"))
    if (numel (values) == field_count)
      reader = fail_at (reader, "'}': the element has more values than fields");
      ok = false;
      return;
    endif
    [reader, value, ok] = read_value (reader);
    if (ok)
      values{end+1} = value;
      [reader, ok] = expect (reader, ",", "',' after a value");
    endif
  endwhile
  if (ok)
    reader.position += 1;
  endif
endfunction

## M[number] or T"text"
function [reader, value, ok] = read_value (reader)
  value = [];
  ok = false;
  if (peek (reader, "M"))
    reader.position += 1;
    [reader, ok] = expect (reader, "[", "'[' after M");
    if (! ok)
      return;
    endif
    start = reader.position;
    stop = start;
    while (stop <= numel (reader.text) && reader.text(stop) != "]")
      stop += 1;
    endwhile
    if (stop > numel (reader.text))
      reader.position = stop;
      reader = fail_at (reader, "']' closing a number");
      ok = false;
      return;
    endif
    digits = reader.text(start:stop-1);
    if (isempty (regexp (digits, '^[+-]?[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)?$', "once")))
      reader = fail_at (reader, "a decimal number");
      ok = false;
      return;
    endif
    value = str2double (digits);
    reader.position = stop + 1;
    ok = true;
  elseif (peek (reader, "T"))
    reader.position += 1;
    [reader, ok] = expect (reader, '"', "'\"' opening a text");
    if (! ok)
      return;
    endif
    start = reader.position;
    stop = start;
    while (stop <= numel (reader.text) && reader.text(stop) != '"')
      stop += 1;
    endwhile
    if (stop > numel (reader.text))
      reader.position = stop;
      reader = fail_at (reader, "'\"' closing a text");
      ok = false;
      return;
    endif
    value = reader.text(start:stop-1);
    if (isempty (value))
      value = char (zeros (1, 0));
    endif
    reader.position = stop + 1;
    ok = true;
  else
    reader = fail_at (reader, "a value (M[...] or T\"...\")");
  endif
endfunction

## --- arguments

function yes = valid_name (name)
  yes = numel (name) <= 63 && ! isempty (regexp (name, '^[A-Za-z][A-Za-z0-9_]*$', "once"));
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
