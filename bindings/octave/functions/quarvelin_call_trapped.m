## -*- texinfo -*-
## @deftypefn {} {[@dots{}] =} quarvelin_call_trapped (@var{name}, @dots{})
## Calls the function @var{name} with the remaining arguments and as many results as asked
## for.  An error it raises is recorded in @code{lasterr} and raised again.
##
## Octave's MEX interface does not record an error in @code{lasterr} when the trap flag of
## @code{mexCallMATLAB} catches it; the module's trapped calls come through here so that the
## text of the failure can be read afterwards, as the module expects.
## @end deftypefn

function varargout = quarvelin_call_trapped (name, varargin)
  try
    if (nargout == 0)
      feval (name, varargin{:});
    else
      [varargout{1:nargout}] = feval (name, varargin{:});
    endif
  catch err
    lasterr (err.message, err.identifier);
    rethrow (err);
  end_try_catch
endfunction
