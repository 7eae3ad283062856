#!/usr/bin/env python3
# Writes the fuzz targets' seed corpora (fuzz/corpus/<target>/), one file per seed, in the byte
# format of fuzz/fuzz_input.h: the machine commands, typical imports and exports, and the
# lives of chart blocks, in order and out of order. Run from anywhere; rewrites the seeds.
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# the interesting doubles of fuzz_input.h by value (their table index is one byte)
TABLE = [0.0, -0.0, 1.0, -1.0, 2.0, 3.0, 4.0, 0.5, 2.5, -2.5, 7.0, 9.81, 100.0]


def num(value):
    if value in TABLE and not (value == 0 and str(value).startswith('-')):
        return bytes([TABLE.index(value)])
    return b'\xe0' + struct.pack('<d', value)


def word(words, name):
    return bytes([0x80 + words.index(name)])


def raw_text(text):
    data = text.encode()
    return bytes([len(data)]) + data


# --- arrays
def scalar(value):
    return b'\x10' + num(value)


def text_array(words, name):
    return b'\x0c' + word(words, name)


def doubles(rows, columns, values):
    return b'\x00' + bytes([2, rows, columns]) + b''.join(num(v) for v in values)


def int32s(rows, columns, values):
    return b'\x07' + b'\x00' + bytes([2, rows, columns]) + b''.join(struct.pack('<i', v) for v in values)


def complex_scalar(re, im):
    return b'\x01' + bytes([2, 1, 1]) + num(re) + num(im)


def struct_of(words, fields):
    # 1-by-1, fields from the field-name table by index, every value given
    data = b'\x0d' + bytes([1, 1, len(fields)]) + bytes(fields)
    return data


def write(target, name, data):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


# --- mexFunction
MEX_WORDS = ["sf_get_check_sum", "machine", "exportedFcn", "makefile", "chart", "target",
             "sf_mex_unlock", "get_autoinheritance_info", "get_eml_resolved_functions_info",
             "Quarvelin", "3tn5ZQS20tf3AyB29oPFhE", "gfjKFT2jSYidbsOEhkZfkB", "sf_debug_api",
             "get_data", "animation", "embedded.fi", "sf_get_check_sum_and_more_than_twenty"]


def call(nlhs, *arguments):
    return bytes([nlhs, len(arguments)]) + b''.join(arguments)


def t(name):
    return text_array(MEX_WORDS, name)


write('mex_call', 'check_sum', call(1, t("sf_get_check_sum")))
for kind in ["machine", "exportedFcn", "makefile", "target"]:
    write('mex_call', 'check_sum_' + kind, call(1, t("sf_get_check_sum"), t(kind)))
write('mex_call', 'check_sum_chart_2', call(1, t("sf_get_check_sum"), t("chart"), scalar(2)))
write('mex_call', 'check_sum_chart_3', call(1, t("sf_get_check_sum"), t("chart"), scalar(3)))
write('mex_call', 'check_sum_chart_only', call(1, t("sf_get_check_sum"), t("chart")))
write('mex_call', 'autoinheritance_2',
      call(1, t("get_autoinheritance_info"), t("Quarvelin"), scalar(2), t("3tn5ZQS20tf3AyB29oPFhE")))
write('mex_call', 'autoinheritance_3',
      call(1, t("get_autoinheritance_info"), t("Quarvelin"), scalar(3), t("gfjKFT2jSYidbsOEhkZfkB")))
write('mex_call', 'resolved_2', call(1, t("get_eml_resolved_functions_info"), t("Quarvelin"), scalar(2)))
write('mex_call', 'resolved_3', call(1, t("get_eml_resolved_functions_info"), t("Quarvelin"), scalar(3)))
write('mex_call', 'unlock', call(0, t("sf_mex_unlock")))
write('mex_call', 'debug_api', call(1, t("sf_debug_api"), t("animation")))
write('mex_call', 'debug_get_data',
      call(1, t("sf_debug_api"), t("get_data"), scalar(1), scalar(1), scalar(0)))
write('mex_call', 'numeric_command', call(1, scalar(1)))
write('mex_call', 'no_arguments', call(1))
write('mex_call', 'struct_kind', call(1, t("sf_get_check_sum"), struct_of(MEX_WORDS, [0, 1])))
write('mex_call', 'long_command', call(2, t("sf_get_check_sum_and_more_than_twenty"), scalar(7)))

# --- typed import and export
# mode, strict, type index, complexity, layout, dimension count, sizes, then the array or data
def imp(mode, strict, type_index, complex_choice, layout, dims, tail):
    return bytes([mode, strict, type_index, complex_choice, layout, len(dims)] + dims) + tail


IMPORT_WORDS = ["xt", "g", "embedded.fi", "double", "int8"]
write('typed_import', 'scalar_expanded', imp(0, 0, 0, 0, 0, [4], scalar(2)))
write('typed_import', 'strict_row', imp(0, 1, 0, 0, 1, [4], doubles(1, 4, [1, 2, 3, 4])))
write('typed_import', 'strict_column', imp(0, 1, 0, 0, 1, [4], doubles(4, 1, [1, 2, 3, 4])))
write('typed_import', 'size_mismatch', imp(0, 1, 0, 0, 1, [4], doubles(2, 2, [1, 2, 3, 4])))
write('typed_import', 'row_major_int32', imp(0, 0, 0, 0, 0, [2, 3], int32s(2, 3, [1, 2, 3, 4, 5, 6])))
write('typed_import', 'uint8_out_of_bounds', imp(0, 0, 3, 0, 1, [], b'\x10' + num(300.0)))
write('typed_import', 'uint8_loss', imp(0, 0, 3, 0, 1, [], scalar(2.5)))
write('typed_import', 'complex_into_real', imp(0, 0, 0, 0, 1, [], complex_scalar(1, 0)))
write('typed_import', 'real_into_complex', imp(0, 0, 0, 2, 1, [2], doubles(1, 2, [1, 2])))
write('typed_import', 'reference_strict', imp(1, 1, 0, 0, 1, [4], doubles(4, 1, [1, 2, 3, 4])))
write('typed_import', 'parent_class_mismatch', imp(2, 1, 0, 0, 1, [], int32s(1, 1, [7])))
write('typed_import', 'single_tiny', imp(0, 0, 1, 0, 1, [], b'\x10' + num(-1e-40)))
write('typed_import', 'sparse', imp(0, 0, 0, 0, 1, [], b'\x0f\x00\x01\x01' + num(2)))
write('typed_import', 'embedded_object', imp(0, 0, 6, 0, 1, [], b'\x0f\x01' + scalar(3)))
write('typed_import', 'enumeration', imp(0, 0, 16, 0, 1, [], b'\x0f\x03' + bytes([2, 1, 1]) + struct.pack('<i', 2)))
write('typed_import', 'text_type', imp(0, 1, 15, 0, 1, [1, 2], text_array(IMPORT_WORDS, "xt")))
write('typed_import', 'struct', imp(0, 0, 0, 0, 1, [], struct_of(IMPORT_WORDS, [0])))
write('typed_import', 'seventeen_dimensions', imp(0, 0, 0, 0, 1, [1] * 17, scalar(1)))
write('typed_import', 'export_row_major',
      imp(3, 0, 0, 0, 0, [2, 3], b''.join(struct.pack('<d', v) for v in [1, 2, 3, 4, 5, 6])))
write('typed_import', 'export_text', imp(3, 0, 15, 0, 1, [1, 5], b'hello'))
write('typed_import', 'export_complex_single',
      imp(3, 0, 1, 1, 1, [3], b''.join(struct.pack('<f', v) for v in [1, -1, 2, -2, 3, -3])))
write('typed_import', 'export_uint8_scalar', imp(3, 0, 3, 0, 0, [], b'\x07'))

# --- block methods
FLAGS = [111, 117, 102, 104, 104, 104, 107, 144, 145, 118, 139, 140, 119, 101, 103, 105, 106,
         108, 112, 113, 115, 116, 126, 127, 131, 134, 142, 0, 146]
BLOCK_WORDS = ["sf_debug_api", "get_data", "sf_get_check_sum", "chart", "sf_mex_unlock",
               "get_autoinheritance_info", "get_eml_resolved_functions_info", "Quarvelin",
               "get_sfun_block_specialization", "get_machine_and_chart_file_number",
               "chart_simctx_raw2high", "chart_simctx_high2raw", "xt", "is_active_c2_Quarvelin"]
# sample time inherited, simulation, every host entry, SimState compliant, widths, no host
# flags, no instance support word, the chart's own port layout, the model's names and
# answers, all dialog parameters
NAMES = bytes([1, 1, 1, 1, 1])
SIMULATING = bytes([0, 2, 0xFF, 1, 1, 1, 1, 1]) + NAMES + bytes([1])
GENERATING = bytes([0, 0, 0xFF, 1, 1, 1, 1, 1]) + NAMES + bytes([1])
CONTINUOUS = bytes([1, 2, 0xFF, 1, 1, 1, 1, 1]) + NAMES + bytes([1])
# the same with only the first three dialog parameters
TOO_FEW_PARAMETERS = bytes([0, 2, 0xFF, 1, 1, 1, 1, 1]) + NAMES + bytes([0, 3]) + bytes([2, 2, 2])
# port layouts of their own: the controller with only two output ports (no M23, no epsilt),
# the plant without a signal at xt's output port
FEWER_OUTPUTS = bytes([0, 2, 0xFF, 1, 1, 1, 1, 0]) + bytes([1] * 5) + bytes([1] * 4) + bytes([2]) + \
    NAMES + bytes([1])
NO_OUTPUT_SIGNAL = bytes([0, 2, 0xFF, 1, 1, 1, 1, 0]) + bytes([1] * 3) + bytes([1, 0]) + bytes([0]) + \
    NAMES + bytes([1])
# a block whose path is long and whose chart MATLAB names another machine's
ELSEWHERE = bytes([0, 2, 0xFF, 1, 1, 1, 1, 1, 0]) + raw_text('Model/Sub') + bytes([2, 1, 0]) + \
    raw_text('Other') + bytes([1, 1, 1])


def flags(*values, block=0):
    return b''.join(bytes([block, 0, FLAGS.index(v)]) for v in values)


def blocks(controller_first, *configs):
    return bytes([1 if controller_first else 0, len(configs) - 1]) + b''.join(configs)


LIFE = (111, 117, 102, 139, 104, 104, 144, 145, 118, 104, 140, 107)
write('block_methods', 'plant_life', blocks(False, SIMULATING) + flags(*LIFE))
write('block_methods', 'controller_life', blocks(True, SIMULATING) + flags(*LIFE))
write('block_methods', 'continuous_life', blocks(False, CONTINUOUS) + flags(*LIFE))
write('block_methods', 'generating_code', blocks(True, GENERATING) + flags(111, 117, 102, 104, 119, 107))
write('block_methods', 'two_blocks',
      blocks(False, SIMULATING, SIMULATING) +
      flags(111, 117, block=0) + flags(111, 117, 102, block=1) + flags(102, 104, block=0) +
      flags(104, 107, block=1) + flags(104, 107, block=0))
write('block_methods', 'out_of_order',
      blocks(False, SIMULATING) + flags(104, 102, 144, 145, 107, 111, 107, 107, 117, 102, 104, 107))
write('block_methods', 'chart_elsewhere', blocks(False, ELSEWHERE) + flags(111, 117, 118, 107))
write('block_methods', 'too_few_parameters', blocks(False, TOO_FEW_PARAMETERS) + flags(111, 117, 102, 104, 118, 107))
write('block_methods', 'fewer_output_ports', blocks(True, FEWER_OUTPUTS) + flags(*LIFE))
write('block_methods', 'output_without_signal', blocks(False, NO_OUTPUT_SIGNAL) + flags(*LIFE))
# a whole SimState of the plant (xt 4-by-1 double, active flag uint8) restored onto a plant
# block without a signal at xt's output port
plant_state = b'\x0d' + bytes([1, 1, 2, 0, 1]) + b'\x01\x00' + bytes([2, 4, 1]) + \
    b''.join(num(v) for v in [1, 2, 3, 4]) + b'\x01\x04' + bytes([2, 1, 1, 1])
write('block_methods', 'restore_without_output_signal',
      blocks(False, NO_OUTPUT_SIGNAL) + flags(111, 117, 102) + bytes([0, 6, 1]) + plant_state +
      flags(145, 107))
# the controller with two output ports saves its state; the state's M23 (absent) is given a
# double scalar, and the state restored
changed_m23 = bytes([0, 6, 2, 1, 0, 1]) + num(2.5)
write('block_methods', 'restore_changed_datum',
      blocks(True, FEWER_OUTPUTS) + flags(111, 117, 102, 144) + changed_m23 + flags(145, 107))
write('block_methods', 'start_twice', blocks(True, SIMULATING) + flags(111, 117, 117, 102, 104, 107))
# a SimState of garbage: a struct with the datum names but wrong values, then a restore
garbage = b'\x0d' + bytes([1, 1, 2, 0, 1]) + b'\x01' + scalar(1) + b'\x01' + text_array(BLOCK_WORDS, "xt")
write('block_methods', 'garbage_simstate',
      blocks(False, SIMULATING) + flags(111, 117, 102, 104) + bytes([0, 6, 1]) + garbage + flags(145, 107))
# inputs and time, then a step
write('block_methods', 'inputs_and_time',
      blocks(False, SIMULATING) + flags(111, 117, 102) + bytes([0, 4, 0]) + num(1e300) + num(-1) +
      num(0.5) + num(2) + bytes([0, 5]) + num(0.5) + b'\x01\x01' + flags(104, 107))
# a parameter of garbage, then initialize and update
write('block_methods', 'garbage_parameter',
      blocks(True, SIMULATING) + flags(111, 117) + bytes([0, 7, 2, 0]) + struct_of(BLOCK_WORDS, []) +
      b'\x01' + flags(102, 118, 107))
# the debugger's data view in the middle of a simulation, and after it
get_data = bytes([0, 8, 5, 1]) + word(BLOCK_WORDS, "sf_debug_api") + b'\x01' + word(BLOCK_WORDS, "get_data") + \
    b'\x00' + num(1) + b'\x00' + num(1) + b'\x00' + num(4)
write('block_methods', 'debugger_data_view',
      blocks(False, SIMULATING) + flags(111, 117, 102, 104) + get_data + flags(107) + get_data)
# a debugged instance whose breakpoint stops the step
write('block_methods', 'breakpoint_error',
      blocks(False, SIMULATING) + flags(111, 117, 102) + bytes([0, 13, 0, 0, 0, 5]) + flags(104, 102, 104, 107))
# a failing host function at set-up and at SimState save
write('block_methods', 'failing_sfprivate',
      blocks(False, SIMULATING) + flags(111, 117, 102) + bytes([0, 9, 2, 0]) + flags(144, 107) +
      bytes([0, 9, 1, 0]) + flags(111, 117, 107))

# --- the server's readers: a reader byte (0 a request body, 1 a trajectory CSV, 2 a worker's
# standard output, NUL, standard error), then the text
write('request_body', 'empty_body', b'\x00{}')
write('request_body', 'full_body',
      b'\x00{"t-end": 1.5, "step": 0.002, "solver": "heun", "trajectory": {"csv": "t,qd1\\n0,0\\n"},'
      b' "x0": [0, 0, "NaN", 0], "params": {"m3": 1, "plant": {"b": 0.2}, "changes": [{"t": 1, "b": 0.2}]},'
      b' "f12-limit": 40, "noise": [1e-4, 0, 0, 0], "noise-period": 0.01, "seed": 3, "coverage": true}')
write('request_body', 'refused_body', b'\x00{"out": "/etc", "trajectory": "../x.csv"}')
write('request_body', 'trajectory_csv', b'\x01t,x12,plant_branch\n0,0.1,pos\n0.001,NaN,neg\n')
write('request_body', 'usage_line',
      b"\x02\x00quarvelin simulate: --step must be a positive number of seconds (see 'quarvelin simulate --help')\n")
write('request_body', 'json_error', b'\x02{"error": "unknown solver \'x\'"}\x00')

# --- the tool's readers: one byte choosing the reader (0 an operating point, 1 a parameter
# file, 2 a trajectory CSV, 3 step lines of c2, 4 of c3), then the text it reads
READER_POINT = (
    '{"quarvelin_operating_point":1,\n"time":0.005,\n"step":0.001,\n"time_base":0,\n'
    '"step_index":5,\n"x":[0.0001,0.0002,0.03,0.04],\n"epsil":[0.0005,0.00006],\n'
    '"controller":{"class":"struct","size":[1,1],"fields":["F12","M23","epsilt",'
    '"is_active_c3_Quarvelin"],"elements":[{"F12":{"class":"double","size":[1,1],"data":[3.3]},'
    '"M23":{"class":"double","size":[1,1],"data":[0.1]},"epsilt":{"class":"double","size":[2,1],'
    '"data":[0.09,0.01]},"is_active_c3_Quarvelin":{"class":"uint8","size":[1,1],"data":[0]}}]},\n'
    '"plant":{"class":"struct","size":[1,1],"fields":["xt","is_active_c2_Quarvelin"],"elements":'
    '[{"xt":{"class":"double","size":[4,1],"data":[0.4,1.2,0.25,0.27]},"is_active_c2_Quarvelin":'
    '{"class":"uint8","size":[1,1],"data":[0]}}]}\n}\n')
write('tool_readers', 'operating_point', b'\x00' + READER_POINT.encode())
write('tool_readers', 'operating_point_bad_field',
      b'\x00' + READER_POINT.replace('"F12","M23"', '"1bad","M23"').encode())
# the second version describes the run: both blocks' parameters, the changes to come, the
# trajectory (built in, a table's text, or a file by its hash), solver, step, what lies between
# the blocks and the noise generator's state
READER_RUN = (
    '"run":{"step":0.001,\n "solver":"rk4",\n "trajectory":"sine",\n "params":{"controller":'
    '{"g":9.81,"l3":0.5,"lS":0.25,"m2":2,"m3":0.5,"I3S3":0.010416666666666666,"mii":0.1,"b":0.5},'
    '"plant":{"g":9.81,"lS":0.25,"m2":2,"m3":0.6,"I3S3":0.010416666666666666,"mii":0.1,"b":0.5},'
    '\n  "changes":[\n   {"t":0.5,"controller":{"g":9.81,"l3":0.5,"lS":0.25,"m2":2,"m3":0.5,'
    '"I3S3":0.010416666666666666,"mii":0.1,"b":0.7},"plant":{"g":9.81,"lS":0.25,"m2":2,"m3":0.6,'
    '"I3S3":0.010416666666666666,"mii":0.1,"b":0.7}}]},\n "f12-limit":20,\n "m23-limit":2,\n'
    ' "noise":[0.001,0,0.01,0],\n "noise-period":0.01,\n "seed":7},\n'
    '"generator":{"name":"xoshiro256** + Marsaglia polar","state":["c702c969f1168938",'
    '"d73e19caed84e9f9","1327294f484c03ff","d4ececc7444491b2"],"spare":0.25,"next_sample":1,'
    '"held":[0.0007,-0.0,0.004,0]},\n')
READER_POINT_2 = READER_POINT.replace('"quarvelin_operating_point":1', '"quarvelin_operating_point":2').replace(
    '"controller":{"class"', READER_RUN + '"controller":{"class"')
write('tool_readers', 'operating_point_2', b'\x00' + READER_POINT_2.encode())
write('tool_readers', 'operating_point_2_table',
      b'\x00' + READER_POINT_2.replace(
          '"trajectory":"sine"',
          '"trajectory":{"csv":"t,qd1,qd2,qdt1,qdt2,qdtt1,qdtt2\\n0,0,0,0,0,0,0\\n1,0.5,0,0,0,0,0\\n"}').encode())
write('tool_readers', 'operating_point_2_file',
      b'\x00' + READER_POINT_2.replace(
          '"trajectory":"sine"', '"trajectory":{"file":"demand.csv","fnv1a64":"0123456789abcdef"}').encode())
write('tool_readers', 'operating_point_2_quiet',
      b'\x00' + READER_POINT_2.replace(' "noise":[0.001,0,0.01,0],\n', '').replace(
          READER_POINT_2[READER_POINT_2.index('"generator":'):READER_POINT_2.index('"controller":{"class"')],
          '"generator":null,\n').encode())
write('tool_readers', 'params', b'\x01' + b'{"m3": 1, "changes": [{"t": 5, "m3": 2}, {"t": 1, "g": "Inf"}]}')
write('tool_readers', 'study', b'\x05' + (
    b'{"base": {"t-end": 0.5, "params": {"m3": 0.5, "plant": {"b": 0.4}}},\n'
    b' "vary": [{"parameter": "m3", "block": "plant", "range": {"from": 0.25, "to": 4, "count": 8, "scale": "log"}},\n'
    b'          {"parameter": "b", "block": "both", "values": [0.1, 0.5]},\n'
    b'          {"parameter": "mii", "block": "plant", "sample": {"law": "normal", "mean": 0.1, "sd": 0.01}}],\n'
    b' "samples": 3, "seed": 5}'))
write('tool_readers', 'trajectory_table',
      b'\x02' + b't,qd1,qd2,qdt1,qdt2,qdtt1,qdtt2\n0,0,0,0,0,0,0\n1,0.5,0.1,0,0,0,0\n')
write('tool_readers', 'trajectory_written',
      b'\x02' + b't,x12,fi23,x12t,fi23t,epsil1,epsil2,qd1,qd2,qdt1,qdt2,qdtt1,qdtt2,F12,M23,e1,e2,'
      b'plant_branch,controller_branch\n0,0,0,0,0,0,0,0.1,0,0.31,1.25,0,0,3.5,0.1,0.1,0,pos,pos\n'
      b'0.001,0,0,0,0,0,0,0.1,0,0.31,1.25,0,0,3.5,0.1,0.1,0,pos,neg\n')
PLANT = '{"x":[0,0,1,0],"F12":1,"M23":0,"params":{"g":9.81,"lS":0.25,"m2":2,"m3":0.5,"I3S3":0.0104,"mii":0.1,"b":0.5}}'
write('tool_readers', 'step_c2',
      b'\x03' + (PLANT + '\n{"x":[0,0,1,0],"F12":"NaN","M23":0,"params":{"m2":"abc"}}\n\n'
                 '{"x":[0,0,1,0],"F12":1,"M23":0,"params":{"m2":[1,2]}}\nnot json\n').encode())
write('tool_readers', 'step_c2_failed_set_up',
      b'\x03' + (PLANT.replace('"g":9.81', '"g":"abc"') + '\n{"x":[0,0,1,0],"F12":1,"M23":0}\n').encode())
write('tool_readers', 'step_c3',
      b'\x04' + b'{"x":[0,0,0,0],"qd":[0.1,0],"qdt":[0,0],"qdtt":[0,0],"epsil":[0,0],"params":'
      b'{"g":9.81,"l3":0.5,"lS":0.25,"m2":2,"m3":0.5,"I3S3":0.0104,"mii":0.1,"b":0.5}}\n'
      b'{"x":[0,0,0,0],"qd":[0.1,0],"qdt":[0,0],"qdtt":[0,0],"epsil":[0,0],"\xff":1}\n')
