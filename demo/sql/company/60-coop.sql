-- The water cooperative: connections with their charges and template values, tariffs, claim
-- reasons, roles and data templates, field users and their tracks, meter readings, SMS texts,
-- the parameters row, and the ERP tables its checks read; 30 demo connections in two zones.

-- The sale profile and the interest codes the parameters name are rows of the sales
-- reference tables (96-coop-intereses.sql).

-- The parameters row: 38 columns beside the gateway settings of 10-payments.sql.
ALTER TABLE OVCpParam ADD p360_json VARCHAR(MAX) NULL;
ALTER TABLE OVCpParam ADD cantidad_comprobante_aviso INT NULL;
ALTER TABLE OVCpParam ADD cod_calculo INT NULL;
ALTER TABLE OVCpParam ADD cod_articu_aviso VARCHAR(15) NULL;
ALTER TABLE OVCpParam ADD cod_articu_cuota VARCHAR(15) NULL;
ALTER TABLE OVCpParam ADD cod_articu_interes_por_mora VARCHAR(15) NULL;
ALTER TABLE OVCpParam ADD cod_articu_medicion VARCHAR(15) NULL;
ALTER TABLE OVCpParam ADD cod_articu_redondeo VARCHAR(15) NULL;
ALTER TABLE OVCpParam ADD cod_articu_ultimo_aviso VARCHAR(15) NULL;
ALTER TABLE OVCpParam ADD cod_interes_por_mora VARCHAR(10) NULL;
ALTER TABLE OVCpParam ADD cod_perfil VARCHAR(6) NULL;
ALTER TABLE OVCpParam ADD consumo_maximo DECIMAL(18,2) NULL;
ALTER TABLE OVCpParam ADD consumo_minimo DECIMAL(18,2) NULL;
ALTER TABLE OVCpParam ADD debito_cobranza_alicuota_iva INT NULL;
ALTER TABLE OVCpParam ADD debito_cobranza_talonario_a INT NULL;
ALTER TABLE OVCpParam ADD debito_cobranza_talonario_b INT NULL;
ALTER TABLE OVCpParam ADD debito_cobranza_comprobante VARCHAR(3) NULL;
ALTER TABLE OVCpParam ADD cod_interes_mora_debito VARCHAR(10) NULL;
ALTER TABLE OVCpParam ADD dias_ultimo_aviso_corte INT NULL;
ALTER TABLE OVCpParam ADD excel_cod_cta DECIMAL(18,0) NULL;
ALTER TABLE OVCpParam ADD excel_colu_comprobante VARCHAR(50) NULL;
ALTER TABLE OVCpParam ADD excel_colu_fecha VARCHAR(50) NULL;
ALTER TABLE OVCpParam ADD excel_colu_importe VARCHAR(50) NULL;
ALTER TABLE OVCpParam ADD excel_colu_recibo VARCHAR(50) NULL;
ALTER TABLE OVCpParam ADD genera_novedad_redondeo BIT NULL;
ALTER TABLE OVCpParam ADD iva_a INT NULL;
ALTER TABLE OVCpParam ADD iva_b INT NULL;
ALTER TABLE OVCpParam ADD PathPDF VARCHAR(255) NULL;
ALTER TABLE OVCpParam ADD reporte_comprobante_imp VARCHAR(100) NULL;
ALTER TABLE OVCpParam ADD reporte_comprobante_pdf VARCHAR(100) NULL;
ALTER TABLE OVCpParam ADD reporte_notificacion_corte VARCHAR(100) NULL;
ALTER TABLE OVCpParam ADD reporte_notificacion_corte_ind VARCHAR(100) NULL;
ALTER TABLE OVCpParam ADD reporte_recibo VARCHAR(100) NULL;
ALTER TABLE OVCpParam ADD reporte_reclamos VARCHAR(100) NULL;
ALTER TABLE OVCpParam ADD reporte_ultimo_aviso VARCHAR(100) NULL;
ALTER TABLE OVCpParam ADD reporte_ultimo_aviso_ind VARCHAR(100) NULL;
ALTER TABLE OVCpParam ADD talonario_a INT NULL;
ALTER TABLE OVCpParam ADD talonario_b INT NULL;
ALTER TABLE OVCpParam ADD tipo_redondeo INT NULL;

UPDATE OVCpParam SET cantidad_comprobante_aviso = 1, cod_calculo = 1, cod_articu_aviso = 'A003',
  cod_articu_medicion = 'A002', cod_articu_ultimo_aviso = 'A001', cod_perfil = '01',
  consumo_maximo = 200, consumo_minimo = 10, cod_interes_mora_debito = 'MEN3', iva_a = 1,
  iva_b = 2, talonario_a = 1, talonario_b = 2, tipo_redondeo = 0, genera_novedad_redondeo = 0
  WHERE ID = 1;

CREATE TABLE OVCpConexion (
  cod_conexion VARCHAR(100) PRIMARY KEY,
  domicilio VARCHAR(100) NULL,
  cod_postal VARCHAR(50) NULL,
  localidad VARCHAR(50) NULL,
  cod_zona VARCHAR(2) NULL,
  cod_provincia VARCHAR(2) NULL,
  cod_medidor VARCHAR(50) NULL,
  cod_cliente VARCHAR(6) NULL,
  orden_medicion INT NULL,
  orden_factura INT NULL,
  inicial DECIMAL(18,2) NULL,
  latitud DECIMAL(18,8) NULL,
  longitud DECIMAL(18,8) NULL,
  opcion_factura VARCHAR(1) NULL,
  cod_calculo INT NULL,
  doble_lectura INT NULL,
  genera_interes VARCHAR(1) NULL,
  factura_electronica VARCHAR(1) NULL,
  timestamp BIGINT NULL
);
CREATE INDEX OVCpConexion_cliente ON OVCpConexion (cod_cliente);
CREATE INDEX OVCpConexion_zona ON OVCpConexion (cod_zona, orden_medicion);

CREATE TABLE OVCpConexionAd (
  cod_conexion VARCHAR(100) NOT NULL,
  cod_articu VARCHAR(15) NOT NULL,
  importe DECIMAL(18,2) NULL,
  nro_de_lis INT NULL,
  vencimiento DATETIME NULL,
  descuento DECIMAL(18,2) NULL,
  tipo_descuento VARCHAR(20) NULL,
  vencimiento_descuento DATETIME NULL,
  novedad VARCHAR(1) NULL,
  leyenda_1 VARCHAR(100) NULL,
  leyenda_2 VARCHAR(100) NULL,
  leyenda_3 VARCHAR(100) NULL,
  leyenda_4 VARCHAR(100) NULL,
  leyenda_5 VARCHAR(100) NULL,
  PRIMARY KEY (cod_conexion, cod_articu)
);
CREATE INDEX OVCpConexionAd_articulo ON OVCpConexionAd (cod_articu);

CREATE TABLE OVCpConexionPlantilla (
  cod_conexion VARCHAR(100) NOT NULL,
  cod_plantilla VARCHAR(20) NOT NULL,
  titulo VARCHAR(100) NULL,
  tipo_dato VARCHAR(20) NULL,
  exigible VARCHAR(1) NULL,
  valor VARCHAR(255) NULL
);
CREATE INDEX OVCpConexionPlantilla_conexion ON OVCpConexionPlantilla (cod_conexion, cod_plantilla);
CREATE INDEX OVCpConexionPlantilla_plantilla ON OVCpConexionPlantilla (cod_plantilla);

CREATE TABLE OVCpCalculo (
  cod_calculo INT PRIMARY KEY,
  desc_calculo VARCHAR(50) NULL,
  cod_articu VARCHAR(15) NULL,
  incluy_iva BIT NULL,
  incluy_imp BIT NULL,
  formula VARCHAR(MAX) NULL,
  tipo_calculo INT NULL
);

CREATE TABLE OVCpValorMT3 (
  cod_calculo INT NOT NULL,
  desde INT NULL,
  hasta INT NULL,
  importe DECIMAL(18,4) NULL
);
CREATE INDEX OVCpValorMT3_calculo ON OVCpValorMT3 (cod_calculo, desde);

CREATE TABLE OVCpMotivoReclamo (
  cod_motivo_reclamo INT PRIMARY KEY,
  desc_motivo_reclamo VARCHAR(255) NULL
);

CREATE TABLE OVCpReclamo (
  numero_reclamo INT PRIMARY KEY,
  cod_conexion VARCHAR(100) NULL,
  fecha DATETIME NULL,
  motivo VARCHAR(255) NULL,
  observacion VARCHAR(MAX) NULL,
  estado VARCHAR(20) NULL
);

CREATE TABLE OVCpRoles (
  IdRol INT PRIMARY KEY,
  Descripcion VARCHAR(100) NULL,
  json_menu VARCHAR(MAX) NULL,
  AccesoTotal INT NULL
);
CREATE TABLE OVCpRolesUsuario (
  IdRol INT NOT NULL,
  Usuario VARCHAR(30) NOT NULL
);

CREATE TABLE OVCpPlantilla (
  cod_plantilla VARCHAR(20) PRIMARY KEY,
  desc_plantilla VARCHAR(100) NULL
);
CREATE TABLE OVCpPlantillaDet (
  cod_plantilla VARCHAR(20) NOT NULL,
  titulo VARCHAR(100) NULL,
  tipo_dato VARCHAR(20) NULL,
  exigible VARCHAR(1) NULL,
  valor_defecto VARCHAR(255) NULL,
  lista_datos VARCHAR(MAX) NULL,
  n_renglon INT NULL,
  editable VARCHAR(1) NULL
);

CREATE TABLE OVCpMedidor (
  usuario VARCHAR(30) PRIMARY KEY,
  cod_vendedor VARCHAR(10) NULL,
  clientes VARCHAR(1) NULL,
  cuenta_fondo INT NULL,
  talonario INT NULL,
  opcion VARCHAR(1) NULL,
  recibo_edita_fecha VARCHAR(1) NULL,
  recibo_a_cuenta VARCHAR(1) NULL,
  exige_foto VARCHAR(1) NULL
);
CREATE TABLE OVCpMedidorZona (
  usuario VARCHAR(30) NOT NULL,
  cod_zona VARCHAR(2) NOT NULL,
  PRIMARY KEY (usuario, cod_zona)
);

CREATE TABLE OVCpPuntosEnc (
  uuid VARCHAR(50) PRIMARY KEY,
  fecha DATETIME NULL,
  titulo VARCHAR(100) NULL,
  observacion VARCHAR(MAX) NULL
);
CREATE TABLE OVCpPuntosDet (
  uuid VARCHAR(50) NOT NULL,
  renglon INT NULL,
  latitud DECIMAL(18,8) NULL,
  longitud DECIMAL(18,8) NULL,
  metros DECIMAL(18,2) NULL,
  altitud DECIMAL(18,2) NULL,
  velocidad DECIMAL(18,2) NULL,
  precision DECIMAL(18,2) NULL,
  observacion VARCHAR(MAX) NULL
);
CREATE INDEX OVCpPuntosDet_uuid ON OVCpPuntosDet (uuid, renglon);

CREATE TABLE OVCpMedicion (
  IdMedicion INT PRIMARY KEY,
  cod_conexion VARCHAR(100) NOT NULL,
  fecha DATETIME NULL,
  fecha_hora_medicion DATETIME NULL,
  fecha_inicial DATETIME NULL,
  inicial DECIMAL(18,2) NULL,
  final DECIMAL(18,2) NULL,
  total DECIMAL(18,2) NULL,
  inicial_2 DECIMAL(18,2) NULL,
  final_2 DECIMAL(18,2) NULL,
  total_2 DECIMAL(18,2) NULL,
  valor DECIMAL(18,2) NULL,
  importe DECIMAL(18,2) NULL,
  importe_2 DECIMAL(18,2) NULL,
  foto VARBINARY(MAX) NULL,
  periodo VARCHAR(6) NULL,
  estado INT NULL,
  observacion VARCHAR(MAX) NULL,
  cod_vended VARCHAR(10) NULL,
  latitud DECIMAL(18,8) NULL,
  longitud DECIMAL(18,8) NULL,
  timestamp BIGINT NULL
);
CREATE INDEX OVCpMedicion_conexion ON OVCpMedicion (cod_conexion, estado, inicial);
-- One reading per connection and period; pending readings without a period are not bound by it.
CREATE UNIQUE INDEX OVCpMedicion_conexion_periodo ON OVCpMedicion (cod_conexion, periodo)
  WHERE periodo IS NOT NULL AND periodo <> '';

CREATE TABLE OVCpMedicionValor (
  IdMedicion INT NOT NULL,
  desde INT NULL,
  hasta INT NULL,
  importe DECIMAL(18,4) NULL
);
CREATE INDEX OVCpMedicionValor_medicion ON OVCpMedicionValor (IdMedicion);

CREATE TABLE OVCpConexionComp (
  cod_conexion VARCHAR(100) NOT NULL,
  t_comp VARCHAR(3) NULL,
  n_comp VARCHAR(14) NULL,
  IdMedicion INT NULL,
  periodo VARCHAR(6) NULL
);
CREATE INDEX OVCpConexionComp_medicion ON OVCpConexionComp (IdMedicion);
CREATE INDEX OVCpConexionComp_comprobante ON OVCpConexionComp (t_comp, n_comp);

CREATE TABLE OVCpAvisosSMS (
  cod_aviso_sms VARCHAR(40) PRIMARY KEY,
  mensaje_sms VARCHAR(MAX) NULL
);

-- Demo rows.
INSERT INTO OVCpCalculo (cod_calculo, desc_calculo, cod_articu, incluy_iva, incluy_imp, formula,
                         tipo_calculo) VALUES (1, 'Tarifa residencial', 'A002', 1, 0, '', 0);
INSERT INTO OVCpValorMT3 (cod_calculo, desde, hasta, importe) VALUES
  (1, 0, 10, 50), (1, 10, 30, 80), (1, 30, 1000, 120);

INSERT INTO OVCpConexion (cod_conexion, domicilio, cod_postal, localidad, cod_zona, cod_provincia,
                          cod_medidor, cod_cliente, orden_medicion, orden_factura, inicial,
                          latitud, longitud, opcion_factura, cod_calculo, doble_lectura,
                          genera_interes, factura_electronica, timestamp) VALUES
  ('C0001', 'Calle 1 101', '5500', 'Mendoza', '01', '13', 'M00001', '000001', 1, 30, 0, -32.881, -68.841, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0002', 'Calle 2 102', '5500', 'Mendoza', '01', '13', 'M00002', '000002', 2, 29, 0, -32.882, -68.842, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0003', 'Calle 3 103', '5500', 'Mendoza', '01', '13', 'M00003', '000004', 3, 28, 0, -32.883, -68.843, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0004', 'Calle 4 104', '5500', 'Mendoza', '01', '13', 'M00004', 'S00001', 4, 27, 0, -32.884, -68.844, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0005', 'Calle 5 105', '5500', 'Mendoza', '01', '13', 'M00005', 'S00002', 5, 26, 0, -32.885, -68.845, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0006', 'Calle 6 106', '5500', 'Mendoza', '01', '13', 'M00006', '000001', 6, 25, 0, -32.886, -68.846, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0007', 'Calle 7 107', '5500', 'Mendoza', '01', '13', 'M00007', '000002', 7, 24, 0, -32.887, -68.847, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0008', 'Calle 8 108', '5500', 'Mendoza', '01', '13', 'M00008', '000004', 8, 23, 0, -32.888, -68.848, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0009', 'Calle 9 109', '5500', 'Mendoza', '01', '13', 'M00009', 'S00001', 9, 22, 0, -32.889, -68.849, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0010', 'Calle 10 110', '5500', 'Mendoza', '01', '13', 'M00010', 'S00002', 10, 21, 0, -32.890, -68.850, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0011', 'Calle 11 111', '5500', 'Mendoza', '01', '13', 'M00011', '000001', 11, 20, 0, -32.891, -68.851, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0012', 'Calle 12 112', '5500', 'Mendoza', '01', '13', 'M00012', '000002', 12, 19, 0, -32.892, -68.852, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0013', 'Calle 13 113', '5500', 'Mendoza', '01', '13', 'M00013', '000004', 13, 18, 0, -32.893, -68.853, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0014', 'Calle 14 114', '5500', 'Mendoza', '01', '13', 'M00014', 'S00001', 14, 17, 0, -32.894, -68.854, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0015', 'Calle 15 115', '5500', 'Mendoza', '01', '13', 'M00015', 'S00002', 15, 16, 0, -32.895, -68.855, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0016', 'Calle 16 116', '5500', 'Mendoza', '02', '13', 'M00016', '000001', 16, 15, 0, -32.896, -68.856, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0017', 'Calle 17 117', '5500', 'Mendoza', '02', '13', 'M00017', '000002', 17, 14, 0, -32.897, -68.857, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0018', 'Calle 18 118', '5500', 'Mendoza', '02', '13', 'M00018', '000004', 18, 13, 0, -32.898, -68.858, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0019', 'Calle 19 119', '5500', 'Mendoza', '02', '13', 'M00019', 'S00001', 19, 12, 0, -32.899, -68.859, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0020', 'Calle 20 120', '5500', 'Mendoza', '02', '13', 'M00020', 'S00002', 20, 11, 0, -32.900, -68.860, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0021', 'Calle 21 121', '5500', 'Mendoza', '02', '13', 'M00021', '000001', 21, 10, 0, -32.901, -68.861, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0022', 'Calle 22 122', '5500', 'Mendoza', '02', '13', 'M00022', '000002', 22, 9, 0, -32.902, -68.862, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0023', 'Calle 23 123', '5500', 'Mendoza', '02', '13', 'M00023', '000004', 23, 8, 0, -32.903, -68.863, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0024', 'Calle 24 124', '5500', 'Mendoza', '02', '13', 'M00024', 'S00001', 24, 7, 0, -32.904, -68.864, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0025', 'Calle 25 125', '5500', 'Mendoza', '02', '13', 'M00025', 'S00002', 25, 6, 0, -32.905, -68.865, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0026', 'Calle 26 126', '5500', 'Mendoza', '02', '13', 'M00026', '000001', 26, 5, 0, -32.906, -68.866, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0027', 'Calle 27 127', '5500', 'Mendoza', '02', '13', 'M00027', '000002', 27, 4, 0, -32.907, -68.867, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0028', 'Calle 28 128', '5500', 'Mendoza', '02', '13', 'M00028', '000004', 28, 3, 0, -32.908, -68.868, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0029', 'Calle 29 129', '5500', 'Mendoza', '02', '13', 'M00029', 'S00001', 29, 2, 0, -32.909, -68.869, 'S', 0, 0, 'S', 'N', 1700000000),
  ('C0030', 'Calle 30 130', '5500', 'Mendoza', '02', '13', 'M00030', 'S00002', 30, 1, 0, -32.910, -68.870, 'S', 0, 0, 'S', 'N', 1700000000);
UPDATE OVCpConexion SET opcion_factura = 'N' WHERE cod_conexion = 'C0030';

INSERT INTO OVCpConexionAd (cod_conexion, cod_articu, importe, nro_de_lis, vencimiento, descuento,
                            tipo_descuento, vencimiento_descuento, novedad) VALUES
  ('C0001', 'A001', 0, 1, '19000101 00:00:00', 0, 'Porcentaje', '19000101 00:00:00', 'N'),
  ('C0002', 'A003', 150, 1, '20240630 00:00:00', 10, 'Importe', '20240331 00:00:00', 'S');

INSERT INTO OVCpPlantilla (cod_plantilla, desc_plantilla) VALUES ('INST', 'Instalación');
INSERT INTO OVCpPlantillaDet (cod_plantilla, titulo, tipo_dato, exigible, valor_defecto,
                              lista_datos, n_renglon, editable) VALUES
  ('INST', 'Diámetro', 'texto', 'N', '', '', 1, 'S'),
  ('INST', 'Material', 'lista', 'S', '', 'PVC;Hierro', 2, 'S');
INSERT INTO OVCpConexionPlantilla (cod_conexion, cod_plantilla, titulo, tipo_dato, exigible, valor)
  VALUES ('C0001', 'INST', 'Material', 'lista', 'S', 'PVC');

INSERT INTO OVCpMotivoReclamo (cod_motivo_reclamo, desc_motivo_reclamo) VALUES
  (1, 'Pérdida en vereda'), (2, 'Baja presión');
INSERT INTO OVCpReclamo (numero_reclamo, cod_conexion, fecha, motivo, observacion, estado) VALUES
  (1, 'C0003', '20240210 08:00:00', 'Pérdida en vereda', 'Frente al medidor', 'Pendiente');

INSERT INTO OVCpRoles (IdRol, Descripcion, json_menu, AccesoTotal) VALUES
  (1, 'Administración', '[]', 1), (2, 'Lecturistas', '[]', 0);
INSERT INTO OVCpRolesUsuario (IdRol, Usuario) VALUES (1, 'SUPERVISOR'), (2, 'VENDEDOR');

-- Two field users: the supervisor reads and collects zone 01, the seller reads zone 02.
INSERT INTO OVCpMedidor (usuario, cod_vendedor, clientes, cuenta_fondo, talonario, opcion,
                         recibo_edita_fecha, recibo_a_cuenta, exige_foto) VALUES
  ('SUPERVISOR', 'V1', 'S', 0, 4, 'A', 'N', 'S', 'N'),
  ('VENDEDOR', '2', 'N', 0, 0, 'M', 'N', 'N', 'S');
INSERT INTO OVCpMedidorZona (usuario, cod_zona) VALUES ('SUPERVISOR', '01'), ('VENDEDOR', '02');

INSERT INTO OVCpMedicion (IdMedicion, cod_conexion, fecha, fecha_hora_medicion, fecha_inicial,
                          inicial, final, total, inicial_2, final_2, total_2, valor, importe,
                          importe_2, latitud, periodo, estado, observacion, cod_vended, longitud,
                          foto, timestamp) VALUES
  (1, 'C0001', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 101, 111, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (2, 'C0001', '20240229 00:00:00', '20240229 10:00:00', '20240131 00:00:00', 111, 126, 15, 0, 0, 0, 0, 0, 0, 0, '', 0, 'leída', 'V1', 0, NULL, 1700000000),
  (3, 'C0002', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 102, 112, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (4, 'C0002', '20240229 00:00:00', '20240229 10:00:00', '20240131 00:00:00', 112, 127, 15, 0, 0, 0, 0, 0, 0, 0, '', 0, 'leída', 'V1', 0, NULL, 1700000000),
  (5, 'C0003', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 103, 113, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (6, 'C0003', '20240229 00:00:00', '20240229 10:00:00', '20240131 00:00:00', 113, 128, 15, 0, 0, 0, 0, 0, 0, 0, '', 0, 'leída', 'V1', 0, NULL, 1700000000),
  (7, 'C0004', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 104, 114, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (8, 'C0004', '20240229 00:00:00', '20240229 10:00:00', '20240131 00:00:00', 114, 129, 15, 0, 0, 0, 0, 0, 0, 0, '', 0, 'leída', 'V1', 0, NULL, 1700000000),
  (9, 'C0005', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 105, 115, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (10, 'C0005', '20240229 00:00:00', '20240229 10:00:00', '20240131 00:00:00', 115, 130, 15, 0, 0, 0, 0, 0, 0, 0, '', 0, 'leída', 'V1', 0, NULL, 1700000000),
  (11, 'C0006', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 106, 116, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (12, 'C0006', '20240229 00:00:00', '20240229 10:00:00', '20240131 00:00:00', 116, 131, 15, 0, 0, 0, 0, 0, 0, 0, '', 0, 'leída', 'V1', 0, NULL, 1700000000),
  (13, 'C0007', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 107, 117, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (14, 'C0007', '20240229 00:00:00', '20240229 10:00:00', '20240131 00:00:00', 117, 132, 15, 0, 0, 0, 0, 0, 0, 0, '', 0, 'leída', 'V1', 0, NULL, 1700000000),
  (15, 'C0008', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 108, 118, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (16, 'C0008', '20240229 00:00:00', '20240229 10:00:00', '20240131 00:00:00', 118, 133, 15, 0, 0, 0, 0, 0, 0, 0, '', 0, 'leída', 'V1', 0, NULL, 1700000000),
  (17, 'C0009', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 109, 119, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (18, 'C0009', '20240229 00:00:00', '20240229 10:00:00', '20240131 00:00:00', 119, 134, 15, 0, 0, 0, 0, 0, 0, 0, '', 0, 'leída', 'V1', 0, NULL, 1700000000),
  (19, 'C0010', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 110, 120, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (20, 'C0010', '20240229 00:00:00', '20240229 10:00:00', '20240131 00:00:00', 120, 135, 15, 0, 0, 0, 0, 0, 0, 0, '', 0, 'leída', 'V1', 0, NULL, 1700000000),
  (21, 'C0011', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 111, 121, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (22, 'C0012', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 112, 122, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (23, 'C0013', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 113, 123, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (24, 'C0014', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 114, 124, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (25, 'C0015', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 115, 125, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (26, 'C0016', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 116, 126, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (27, 'C0017', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 117, 127, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (28, 'C0018', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 118, 128, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (29, 'C0019', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 119, 129, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (30, 'C0020', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 120, 130, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (31, 'C0021', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 121, 131, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (32, 'C0022', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 122, 132, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (33, 'C0023', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 123, 133, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (34, 'C0024', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 124, 134, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (35, 'C0025', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 125, 135, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (36, 'C0026', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 126, 136, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (37, 'C0027', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 127, 137, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (38, 'C0028', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 128, 138, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (39, 'C0029', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 129, 139, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000),
  (40, 'C0030', '20240131 00:00:00', '20240131 09:30:00', '20231231 00:00:00', 130, 140, 10, 0, 0, 0, 0, 0, 0, 0, '202401', 1, '', 'V1', 0, NULL, 1700000000);

INSERT INTO OVCpAvisosSMS (cod_aviso_sms, mensaje_sms) VALUES
  ('DEUDA', 'Estimado #CLIENTE#, registra una deuda de #IMPORTE#.');

-- Reading 1 was billed into a voucher.
INSERT INTO OVCpConexionComp (cod_conexion, t_comp, n_comp, IdMedicion, periodo) VALUES
  ('C0001', 'FAC', 'B0000200000099', 1, '202401');
INSERT INTO ov_counters (tabla, columna, valor) VALUES ('OVCpMedicion', 'IdMedicion', 40);
