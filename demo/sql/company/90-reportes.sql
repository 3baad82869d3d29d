-- Vouchers the report templates of rpt/ print: headers, lines, clients and articles.
-- Runs after the other areas' scripts: a table another area declares keeps its declaration,
-- and only columns both declarations share are written here.
CREATE TABLE IF NOT EXISTS GVA14 (
  ID_GVA14 INT PRIMARY KEY,
  COD_CLIENT VARCHAR(6) NOT NULL,
  RAZON_SOCI VARCHAR(60) NULL,
  CUIT VARCHAR(20) NULL,
  ID_CATEGORIA_IVA INT NULL,
  COND_VTA INT NULL,
  E_MAIL VARCHAR(255) NULL,
  DOMICILIO VARCHAR(30) NULL,
  LOCALIDAD VARCHAR(20) NULL,
  C_POSTAL VARCHAR(8) NULL,
  TIPO_DOC INT NULL
);

CREATE TABLE IF NOT EXISTS STA11 (
  ID_STA11 INT PRIMARY KEY,
  COD_ARTICU VARCHAR(15) NOT NULL,
  DESCRIPCIO VARCHAR(50) NULL,
  STOCK BIT NULL,
  USA_PARTID BIT NULL,
  DESCARGA_NEGATIVO_VENTAS BIT NULL,
  DESCARGA_NEGATIVO_STOCK BIT NULL,
  ID_MEDIDA_STOCK INT NULL,
  ID_MEDIDA_VENTAS INT NULL,
  ID_MEDIDA_STOCK_2 INT NULL
);

CREATE TABLE IF NOT EXISTS GVA12 (
  ID_GVA12 INTEGER PRIMARY KEY,
  T_COMP VARCHAR(3) NOT NULL,
  N_COMP VARCHAR(14) NOT NULL,
  TALONARIO INT NULL,
  TCOMP_IN_V VARCHAR(2) NULL,
  COD_CLIENT VARCHAR(6) NULL,
  FECHA_EMIS DATETIME NULL,
  ESTADO VARCHAR(3) NULL,
  IMPORTE DECIMAL(18,2) NULL,
  IMPORTE_GR DECIMAL(18,2) NULL,
  IMPORTE_IV DECIMAL(18,2) NULL,
  IMPORTE_EX DECIMAL(18,2) NULL,
  CAICAE VARCHAR(14) NULL,
  CAICAE_VTO DATETIME NULL,
  DOC_ELECTR BIT NULL,
  LEYENDA_1 VARCHAR(60) NULL,
  COND_VTA INT NULL,
  -- Other taxes (perceptions), the billed period of services and the payment due date, as the
  -- tax agency's voucher carries them.
  IMPORTE_TRIB DECIMAL(18,2) NULL,
  FECHA_SERV_DESDE DATETIME NULL,
  FECHA_SERV_HASTA DATETIME NULL,
  FECHA_VTO_PAGO DATETIME NULL
);

CREATE TABLE IF NOT EXISTS GVA53 (
  ID_GVA53 INTEGER PRIMARY KEY,
  T_COMP VARCHAR(3) NOT NULL,
  N_COMP VARCHAR(14) NOT NULL,
  N_RENGL_V INT NOT NULL,
  COD_ARTICU VARCHAR(15) NULL,
  CANTIDAD DECIMAL(18,4) NULL,
  PRECIO_NET DECIMAL(18,4) NULL,
  PORC_IVA DECIMAL(18,2) NULL
);

INSERT INTO GVA14 (ID_GVA14, COD_CLIENT, RAZON_SOCI, CUIT, ID_CATEGORIA_IVA, COND_VTA, E_MAIL,
                   DOMICILIO, LOCALIDAD, C_POSTAL, TIPO_DOC) VALUES
  (901, '000901', 'Distribuidora Los Andes S.A.', '30-70987654-3', 2, 2, 'pagos@losandes.example',
   'Av. San Martín 1450', 'Mendoza', '5500', 80),
  (902, '000902', 'Martín Gómez', '20-23456789-7', 1, 1, NULL, 'Belgrano 233', 'Godoy Cruz', '5501',
   96),
  (903, '000903', 'Laura Fernández', '30123456', 1, 1, NULL, 'Rivadavia 87, 2º B', 'Maipú', '5515',
   96);

-- The issuer's data the vouchers print besides its CUIT (gva16): one row per company database.
CREATE TABLE IF NOT EXISTS OVDatosEmpresa (
  ID INT PRIMARY KEY,
  RAZON_SOCIAL VARCHAR(120) NULL,
  DOMICILIO VARCHAR(60) NULL,
  LOCALIDAD VARCHAR(60) NULL,
  CONDICION_IVA VARCHAR(40) NULL,
  INGRESOS_BRUTOS VARCHAR(20) NULL,
  INICIO_ACTIVIDADES DATETIME NULL
);

INSERT INTO OVDatosEmpresa (ID, RAZON_SOCIAL, DOMICILIO, LOCALIDAD, CONDICION_IVA, INGRESOS_BRUTOS,
                            INICIO_ACTIVIDADES) VALUES
  (1, 'Empresa Demo S.A.', 'Av. San Martín 2450', 'Mendoza (5500), Mendoza',
   'IVA Responsable Inscripto', '0461234-5', '20050701 00:00:00');

-- Sale conditions.
CREATE TABLE IF NOT EXISTS GVA01 (
  COND_VTA INT PRIMARY KEY,
  DESC_COND VARCHAR(30) NULL,
  CONTADO VARCHAR(1) NULL
);

INSERT INTO GVA01 (COND_VTA, DESC_COND, CONTADO) VALUES
  (1, 'Contado', 'S'),
  (2, 'Cuenta corriente 30 días', 'N');

INSERT INTO STA11 (ID_STA11, COD_ARTICU, DESCRIPCIO) VALUES
  (901, 'R001', 'Caño PVC 110 mm x 4 m'),
  (902, 'R002', 'Codo PVC 110 mm 90°'),
  (903, 'R003', 'Llave de paso 1/2"'),
  (904, 'R004', 'Cinta teflón 20 m'),
  (905, 'R005', 'Servicio de instalación domiciliaria con prueba de presión y certificado'),
  (906, 'R006', 'Abono mensual de mantenimiento');

-- An invoice A with its CAE, a receipt of the same client, and an invoice B of services to a
-- final consumer. Each is numbered at a point of sale no demo talonario of its letter and type
-- issues on (the invoice A at 00010, the receipt at 00020), so the talonarios that post never
-- reach them.
INSERT INTO GVA12 (T_COMP, N_COMP, TALONARIO, TCOMP_IN_V, COD_CLIENT, FECHA_EMIS, ESTADO, IMPORTE,
                   IMPORTE_GR, IMPORTE_IV, IMPORTE_EX, CAICAE, CAICAE_VTO, DOC_ELECTR, LEYENDA_1,
                   COND_VTA, IMPORTE_TRIB, FECHA_SERV_DESDE, FECHA_SERV_HASTA, FECHA_VTO_PAGO) VALUES
  ('FAC', 'A0001000000123', 10, 'FC', '000901', '20240315 00:00:00', 'PEN', 177935.34, 147054.00,
   30881.34, 0, '74123456789012', '20240325 00:00:00', 1, 'Pago a 30 días', 2, 0, NULL, NULL,
   '20240414 00:00:00'),
  ('REC', 'X0002000000045', 20, 'RC', '000901', '20240320 00:00:00', 'CAN', 177935.34, 0, 0, 0,
   NULL, NULL, 0, NULL, NULL, 0, NULL, NULL, NULL),
  ('FAC', 'B0000100000456', 11, 'FC', '000903', '20240402 00:00:00', 'PEN', 38182.37, 31283.14,
   5804.73, 0, '74133355577799', '20240412 00:00:00', 1, NULL, 1, 1094.50, '20240301 00:00:00',
   '20240331 00:00:00', '20240415 00:00:00');

INSERT INTO GVA53 (T_COMP, N_COMP, N_RENGL_V, COD_ARTICU, CANTIDAD, PRECIO_NET, PORC_IVA) VALUES
  ('FAC', 'A0001000000123', 1, 'R001', 10, 8500.25, 21),
  ('FAC', 'A0001000000123', 2, 'R002', 24, 1250.50, 21),
  ('FAC', 'A0001000000123', 3, 'R003', 6, 4300, 21),
  ('FAC', 'A0001000000123', 4, 'R004', 12, 412.5, 21),
  ('FAC', 'A0001000000123', 5, 'R005', 1, 1289.5, 21),
  ('FAC', 'B0000100000456', 1, 'R005', 2, 12000, 21),
  ('FAC', 'B0000100000456', 2, 'R006', 1, 7283.14, 10.5);

-- What the receipt paid and how: the voucher it cancels, and its funds (a transfer and a cheque).
CREATE TABLE IF NOT EXISTS GVA07 (
  ID_GVA07 INTEGER PRIMARY KEY,
  T_COMP VARCHAR(3) NOT NULL,
  N_COMP VARCHAR(14) NOT NULL,
  FECHA_VTO DATETIME NULL,
  IMPORTE_VT DECIMAL(18,2) NULL,
  T_COMP_CAN VARCHAR(3) NULL,
  N_COMP_CAN VARCHAR(14) NULL,
  F_COMP_CAN DATETIME NULL,
  IMPORT_CAN DECIMAL(18,2) NULL
);

CREATE TABLE IF NOT EXISTS SBA01 (
  COD_CTA INT PRIMARY KEY,
  DESCRIPCIO VARCHAR(40) NULL,
  TIPO VARCHAR(1) NULL
);

CREATE TABLE IF NOT EXISTS SBA05 (
  ID_SBA05 INTEGER PRIMARY KEY,
  COD_COMP VARCHAR(3) NOT NULL,
  N_COMP VARCHAR(14) NOT NULL,
  RENGLON INT NULL,
  FECHA DATETIME NULL,
  COD_CTA INT NULL,
  D_H VARCHAR(1) NULL,
  MONTO DECIMAL(18,2) NULL,
  LEYENDA VARCHAR(60) NULL
);

INSERT INTO GVA07 (T_COMP, N_COMP, FECHA_VTO, IMPORTE_VT, T_COMP_CAN, N_COMP_CAN, F_COMP_CAN,
                   IMPORT_CAN) VALUES
  ('FAC', 'A0001000000123', '20240414 00:00:00', 177935.34, 'REC', 'X0002000000045',
   '20240320 00:00:00', 177935.34);

INSERT INTO SBA01 (COD_CTA, DESCRIPCIO, TIPO) VALUES
  (11010, 'Banco Nación cta. cte.', 'B'),
  (11020, 'Valores a depositar', 'V'),
  (13010, 'Deudores por ventas', 'D');

INSERT INTO SBA05 (COD_COMP, N_COMP, RENGLON, FECHA, COD_CTA, D_H, MONTO, LEYENDA) VALUES
  ('REC', 'X0002000000045', 1, '20240320 00:00:00', 11010, 'D', 100000, 'Transferencia 0045871'),
  ('REC', 'X0002000000045', 2, '20240320 00:00:00', 11020, 'D', 77935.34,
   'Cheque Banco Galicia Nº 12345678'),
  ('REC', 'X0002000000045', 3, '20240320 00:00:00', 13010, 'H', 177935.34, NULL);

-- A member's monthly fees, as the payment coupon prints them (tables in 50-club.sql).
INSERT INTO CuotaSocio (IdCuotaSocio, cod_client, periodo, cuota, TipoCuota, f_emision, f_vencimiento,
                        f_pago, f_rendicion, estado, importe, interes, comision, cobrador, IdLiquidacion) VALUES
  (9001, '000902', '2024', 3, 1, '20240301 08:00:00', '20240310 00:00:00', '19000101 00:00:00',
   '19000101 00:00:00', 'PEN', 15000, 0, 0, 0, 0),
  (9002, '000902', '2024', 3, 2, '20240301 08:00:00', '20240310 00:00:00', '19000101 00:00:00',
   '19000101 00:00:00', 'PEN', 4500.5, 0, 0, 0, 0);

-- The fee types and the club's second due date: ten days later, 5 % a month prorated.
INSERT INTO MTipoCuota (IdTipoCuota, Descripcion, Importe, Comision, Mora, cod_articu) VALUES
  (1, 'Cuota social', 15000, 0, 5, '001'),
  (2, 'Pileta temporada de verano', 4500.5, 0, 5, '001');

UPDATE ClubParam SET dias_segundo_vencimiento = 10, interes_porcentaje_mensual_fijo = 1 WHERE ID = 1;
